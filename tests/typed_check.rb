# Reads the program's documents of the yaml reading as Puppet's exec terminus
# reads them and compares every value, with its type, against PyYAML's
# reading of the server's answer (tagged by cobbler_corpus.py's typed()).
# Usage: ruby typed_check.rb NODES.json  (per node: name, stdout as base64,
# typed). Prints JSON: the mismatches (name, path, expected, got, as Ruby's
# inspect) and how many values of each class were compared.
require 'yaml'
require 'json'
require 'base64'
require_relative 'exec_terminus'

def untag(tagged)
  tag, value = tagged
  case tag
  when 'str' then value
  when 'int' then Integer(value, 10)
  when 'float' then Float(value)
  when 'bool' then value
  when 'null' then nil
  when 'seq' then value.map { |v| untag(v) }
  when 'map' then value.to_h { |k, v| [untag(k), untag(v)] }
  else raise "unknown tag #{tag.inspect}"
  end
end

# The first difference between got and want, as [path, expected, got], or
# nil; counts every scalar compared (keys included) by its class.
def difference(got, want, path, counts)
  case want
  when Array
    return [path, "an Array of #{want.size}", got.inspect] unless got.is_a?(Array) && got.size == want.size
    want.each_index do |i|
      found = difference(got[i], want[i], "#{path}[#{i}]", counts)
      return found if found
    end
    nil
  when Hash
    return [path, "a Hash of #{want.size}", got.inspect] unless got.is_a?(Hash) && got.size == want.size
    want.keys.zip(got.keys).each_with_index do |(wk, gk), i|
      found = difference(gk, wk, "#{path} key ##{i}", counts) ||
              difference(got[gk], want[wk], "#{path}[#{wk.inspect}]", counts)
      return found if found
    end
    nil
  else
    counts[want.class.name] += 1
    same = got.instance_of?(want.class) && got == want
    # -0.0 == 0.0, but Puppet prints them apart.
    same &&= (1 / got).positive? == (1 / want).positive? if want.is_a?(Float) && want.zero?
    same ? nil : [path, want.inspect, "#{got.inspect} (#{got.class})"]
  end
end

mismatches = []
counts = Hash.new(0)
JSON.parse(File.read(ARGV.fetch(0))).each do |node|
  doc = Base64.decode64(node['stdout']).force_encoding('UTF-8')
  got = load_document(node['name'], doc)
  want = node['typed']
  expected = { 'classes' => untag(want['classes']) }
  expected['environment'] = want['environment'] if want['environment']
  expected['parameters'] = untag(want['parameters'])
  found = if got.is_a?(Hash)
            keys = got.keys.sort == expected.keys.sort ? nil : ['top-level keys', expected.keys.sort.inspect, got.keys.inspect]
            keys || expected.keys.lazy.map { |k| difference(got[k], expected[k], k, counts) }.find(&:itself)
          else
            ['document', 'a mapping', got.is_a?(Exception) ? "#{got.class}: #{got.message}" : got.inspect]
          end
  mismatches << { name: node['name'], path: found[0], expected: found[1], got: found[2] } if found
end
puts JSON.generate({ mismatches: mismatches, counts: counts })
