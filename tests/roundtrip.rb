# Round trip through the reader Puppet uses: every text goes through the
# writer as a class, the environment, a value, a list item and a key, and
# Ruby's YAML library (loaded as Puppet loads an ENC's output) must give back
# the identical String. Usage: ruby roundtrip.rb PATH_TO_roundtrip_render
require 'yaml'
require 'open3'

helper = ARGV.fetch(0)

texts = []
add = ->(*ts) { ts.flatten.each { |t| texts << t.dup.force_encoding('BINARY') } }

# Words Psych or other YAML readers treat specially, in every mixture of case.
%w[yes no true false on off null y n nil ~ inf nan testing].each do |w|
  letters = w.chars
  (0...(1 << letters.size)).each do |mask|
    add.(letters.each_with_index.map { |c, i| mask[i] == 1 ? c.upcase : c }.join)
  end
end
# Unicode case folding reaches these words too.
add.("ye\u017f", "fal\u017fe", "o\ufb00", "\ufb00", "\u017f", "\u212a", "\uff59\uff45\uff53", "n\u0307o", ".\u0130nf", "\u0131nf")

# Numbers in every form, with and without a sign.
numbers = %w[
  0 7 007 08 09 1 123 8080 1. .5 5. . 1.5 0.1 1.2.3 1e5 1E5 1e+5 1.0e+5 1.e+5 .e+5 1.5e5 1.5e-5 e5 1e Infinity
  0b101 0b 0b_ 0b, 0b2 0B101 0x1F 0x 0x_ 0x, 0xG 0X1F 0o17 0O17 017 0_7 0,7 0_ 0, 00 0.
  1_000 1,000 1__0 1_ 1, 1,,0 1_000.5 1,0.5 _1 ,1 1_0_0 12_34_56.7_8
  12:30 1:2:3 1:2:3:4 1:60 1:59 1:2:3.5 1:2. 1:2.x 190:20:30 1_0:30 1:5_ 1:: :1 1:a 1:2:3.4_5 12:30:00
  .inf .Inf .INF .iNf .nan .NaN .NAN .naN inf nan .infinity .in
]
numbers.each { |n| add.(n, "+#{n}", "-#{n}", "#{n} ", "#{n}x", "x#{n}") }

# Dates and times: Psych makes Date and Time objects of these.
%w[2024-01-02 2024-1-2 2024-12-31 2024-13-01 2024-02-30 2024-00-00 2024-1-123 20240102 2024-01 0000-00-00 -2024-01-02 2024-01-02x].each { |d| add.(d) }
[
  '2024-01-02 10:00:00', '2024-01-02T10:00:00Z', '2024-01-02t10:00:00.5', '2024-01-02 10:00:00 +01:00',
  '2024-01-02 10:00:00+0100', '2024-01-02  10:00:00 -5', '2024-01-02 10:00:00.123456Z', '2024-1-2 1:00:00',
  '2024-01-02 10:00', '2024-01-02 10:00:00 +1:', '2024-01-02 10:00:00 +100', '2024-01-02 10:00:00 +12345',
  '2024-01-02 25:61:61', '2024-01-02T10:00:00+01:0', '-2024-01-02 10:00:00', '2024-01-02 10:00:00 Z',
  '2024-01-02 10:00:00 EST', '10:00:00', '2024-01-02T10:00:00.Z'
].each { |t| add.(t) }

# Symbols and colons.
add.(%w[:a ::ntp :'a' :"b" : :: :1 ::: a:b a: a:: x:/y a:b:c http://x role::web ::a::b a::])
add.('a: b', 'a :b', "a:\u00a0b", 'a:,b')

# YAML indicators and layout words.
add.(%w[--- ... --- ...a <<< << = ! & * % @ ` | > ? - [ ] { } , # ' "], '- x', '? x', '--- a', '... a', '%YAML 1.1',
     '{a: 1}', '[1, 2]', 'a,b', 'a]', 'a}', 'a[b]', "it's", "'x", "'", "a'b: c", "''", 'a"b', '"a"', 'a\\b', '\\n')

# Every printable ASCII byte at every position of a short text.
(0x20..0x7e).map(&:chr).each do |b|
  add.(b, "#{b}a", "a#{b}", "a#{b}b", "a#{b} b", "a #{b}b", "a #{b}", "#{b} a", "#{b}#{b}", "1#{b}2", ".#{b}", "#{b}1")
end

# White space and non-ASCII edges.
add.('', ' ', '  ', "\t", 'a b', 'a  b', ' a', 'a ', "\ta", "a\t", "a\tb", "a\t#b", "a:\tb",
     "\u00a0a", "a\u00a0", "a\u00a0b", "\u3000a", "a\u2003", "\u200ba\u200b", "\ufeffa", "a\ufeffb",
     "caf\u00e9", "\u65e5\u672c", "\u{1F600}", "\u00e9:", "\u00e9 #x", 'x' * 300, 'x' * 1024, 'y' * 1025,
     "'" * 499, "'" * 500, 'z' * 997, 'z' * 999, "a\u2028b", "k\u2029" * 400)
# Texts only double quotes carry: line breaks and characters YAML may not
# hold as they are.
add.("a\nb", "a\rb", "a\r\nb", "\na", "a\n", "a\r", "x\rclasses:\r- evil", "x\u2028classes:\u2028- evil",
     "x\u0085classes:\u0085- evil", "x\u2029environment: hacked", "x\rtesting:\ry", "a\u0000b", "a\u0007",
     "\u007fa", "a\u0085b", "a\u0080b", "a\ufffeb", "a\u2028 b", "a\t\u2029b",
     "\u0001\u001b[31m", "a\u007f", "\u009f", "a\uffff", "a \n b ", " \r\n ", "\\\"\n", "'\n'", "\t\n")
add.("a\u2028b", "a\u2029b", "\u2028a", "a\u2028", "a\u2028\u2029b")
add.("\xff".b, "a\xc3".b, "\xed\xa0\x80".b)

# Generated texts over the characters that matter most.
alphabet = ['0', '1', '5', '9', '.', ':', '-', '+', '_', ',', '#', ' ', 'e', 'x', 'b', 'o', 'n', 'y', 'T', 'Z',
            "'", '"', '[', '{', '~', '!', '&', '*', '?', '|', '>', '%', '@', '`', "\u00e9", "\u00a0", "\u017f"]
rng = Random.new(20240102)
3000.times { add.(Array.new(rng.rand(1..10)) { alphabet[rng.rand(alphabet.size)] }.join) }
texts.uniq!

input = texts.map { |t| [t.bytesize].pack('V') + t }.join
out, err, status = Open3.capture3(helper, stdin_data: input, binmode: true)
abort "helper failed: #{status} #{err}" unless status.success?
docs = []
pos = 0
while pos < out.bytesize
  n = out.byteslice(pos, 4).unpack1('V')
  docs << out.byteslice(pos + 4, n).force_encoding('UTF-8')
  pos += 4 + n
end
abort "expected #{texts.size * 3} documents, got #{docs.size}" unless docs.size == texts.size * 3

def load(doc)
  YAML.safe_load(doc, permitted_classes: [Symbol], aliases: true)
rescue StandardError, Psych::Exception => e
  e
end

# Exempt: invalid UTF-8, which the reader refuses before the writer sees it.
# Keys too long for the usual form must come back whole as explicit keys.
def uncarried?(t)
  !t.valid_encoding?
end

failures = []
exempt = 0
texts.each_with_index do |raw, i|
  t = raw.dup.force_encoding('UTF-8')
  params = { 'v' => t, 'enc_role' => [t, 'base'], 'enc_env' => t }
  want_value = { 'classes' => [t, 'base'], 'parameters' => params }
  want_value['environment'] = t unless t == 'testing' || t.empty?
  want_key = { 'classes' => [], 'parameters' => { t => 'x' }.merge('enc_role' => []) }
  want_last = { 'classes' => ['base'], 'parameters' => { 'zz' => t, 'enc_role' => ['base'] } }
  [[docs[3 * i], want_value, 'value'], [docs[3 * i + 1], want_key, 'key'], [docs[3 * i + 2], want_last, 'last value']]
    .each do |doc, want, role|
    got = load(doc)
    if uncarried?(t)
      exempt += 1
      # Allowed to fail loudly or to change the text, never to restructure the document.
      next if got.is_a?(Exception)
      same_shape = got.is_a?(Hash) && got.keys.sort == want.keys.sort && got['classes'].size == want['classes'].size &&
                   got['classes'].last == want['classes'].last && got['parameters'].size == want['parameters'].size
      failures << [role, t, 'restructured', doc] unless same_shape
      next
    end
    failures << [role, t, got, doc] unless got == want && deep_strings?(got)
  end
end

BEGIN {
  # The identical String: same class, not a subclass or a Symbol.
  def deep_strings?(v)
    case v
    when Hash then v.all? { |k, x| k.instance_of?(String) && deep_strings?(x) }
    when Array then v.all? { |x| deep_strings?(x) }
    else v.instance_of?(String)
    end
  end
}

failures.first(40).each { |role, t, got, doc| puts "FAIL as #{role}: #{t.inspect} -> #{got.inspect}\n#{doc}" }
puts "roundtrip: #{texts.size} texts, #{exempt} exempt uses, #{failures.size} failed"
exit(failures.empty? ? 0 : 1)
