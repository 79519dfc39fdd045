# Reads the program's documents as Puppet's exec terminus reads them and
# prints each as tagged JSON, so that the differential test compares types
# exactly: ["str", s], ["int", n], ["float", f], ["bool", b], ["null"],
# ["seq", [...]], ["map", [[k, v], ...]], ["error", message] or ["other", inspect].
# Usage: ruby differential_read.rb DOCUMENTS.json  (per document: name, stdout as base64)
require 'yaml'
require 'json'
require 'base64'
require_relative 'exec_terminus'

def tagged(value)
  case value
  when String then ['str', value]
  when Integer then ['int', value]
  when Float then ['float', value]
  when true, false then ['bool', value]
  when nil then ['null']
  when Array then ['seq', value.map { |v| tagged(v) }]
  when Hash then ['map', value.map { |k, v| [tagged(k), tagged(v)] }]
  when Exception then ['error', "#{value.class}: #{value.message}"]
  else ['other', value.inspect]
  end
end

out = JSON.parse(File.read(ARGV.fetch(0))).to_h do |doc|
  [doc['name'], tagged(load_document(doc['name'], Base64.decode64(doc['stdout']).force_encoding('UTF-8')))]
end
puts JSON.generate(out)
