# Reads the program's documents as Puppet's exec terminus reads them and
# compares every text with the String the node must carry.
# Usage: ruby corpus_check.rb NODES.json  (per node: name, stdout as base64,
# classes, environment or null, parameters). Prints a JSON list of
# mismatches: name, field, expected and got, both as Ruby's inspect.
require 'yaml'
require 'json'
require 'base64'
require_relative 'exec_terminus'

def same?(got, want)
  case want
  when Array then got.is_a?(Array) && got.size == want.size && got.zip(want).all? { |g, w| same?(g, w) }
  else got.instance_of?(String) && got == want
  end
end

mismatches = []
JSON.parse(File.read(ARGV.fetch(0))).each do |node|
  miss = ->(field, want, got) { mismatches << { name: node['name'], field: field, expected: want, got: got } }
  doc = Base64.decode64(node['stdout']).force_encoding('UTF-8')
  got = load_document(node['name'], doc)
  unless got.is_a?(Hash)
    miss.('document', 'a mapping', got.is_a?(Exception) ? "#{got.class}: #{got.message}" : got.inspect)
    next
  end
  keys = %w[classes parameters]
  keys << 'environment' if node['environment']
  miss.('top-level keys', keys.sort.inspect, got.keys.inspect) unless got.keys.sort == keys.sort

  want_classes = node['classes']
  classes = got['classes']
  if classes.is_a?(Array) && classes.size == want_classes.size
    want_classes.each_with_index do |w, i|
      miss.("classes[#{i}]", w.inspect, classes[i].inspect) unless same?(classes[i], w)
    end
  else
    miss.('classes', want_classes.inspect, classes.inspect)
  end

  if node['environment'] && !same?(got['environment'], node['environment'])
    miss.('environment', node['environment'].inspect, got['environment'].inspect)
  end

  params = got['parameters']
  unless params.is_a?(Hash)
    miss.('parameters', 'a mapping', params.inspect)
    next
  end
  want_params = node['parameters']
  want_params.each do |k, w|
    if !params.key?(k)
      miss.("parameters[#{k.inspect}]", w.inspect, '(no such name)')
    elsif !same?(params[k], w)
      miss.("parameters[#{k.inspect}]", w.inspect, params[k].inspect)
    end
  end
  (params.keys - want_params.keys).each do |k|
    miss.("parameters[#{k.inspect}]", '(no such name)', params[k].inspect)
  end
  # Names in ascending byte order, each a String and not a Symbol.
  order = want_params.keys.sort_by(&:b)
  if params.keys.sort_by { |k| k.to_s.b } == order && params.keys != order
    miss.('parameter order', order.inspect, params.keys.inspect)
  end
  params.each_key { |k| miss.('parameter name class', 'String', "#{k.class} #{k.inspect}") unless k.instance_of?(String) }
end
puts JSON.generate(mismatches)
