# Reads a document as Puppet's exec node terminus reads an ENC's answer: with
# Puppet's own terminus where this Ruby has Puppet (MRI), else with what the
# terminus calls, Puppet::Util::Yaml.safe_load with [Symbol] (JRuby, whose
# Puppet lives inside Puppet Server). Returns the mapping with its top-level
# keys as Strings, or the exception.
require 'yaml'

begin
  require 'puppet'
  require 'puppet/indirector/node/exec'
  TERMINUS = Puppet::Node::Exec.new
  $stderr.puts "#{RUBY_ENGINE} #{RUBY_VERSION}: documents read by Puppet #{Puppet.version}'s exec terminus " \
               "(Psych #{Psych::VERSION})"
rescue LoadError
  TERMINUS = nil
  $stderr.puts "#{RUBY_ENGINE} #{RUBY_VERSION}: documents read by Psych #{Psych::VERSION} as the exec terminus " \
               'reads them'
end

def load_document(name, doc)
  return YAML.safe_load(doc, permitted_classes: [Symbol], aliases: true) unless TERMINUS

  TERMINUS.send(:translate, name, doc).transform_keys { |k| k.is_a?(Symbol) ? k.to_s : k }
rescue StandardError, Psych::Exception => e
  e
end
