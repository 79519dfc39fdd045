#!/usr/bin/env bash
# One line naming the release and the peers that the tests read the
# program's documents with, so that each result says whose it is.
. /etc/os-release
version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo none; }
echo "peers on ${PRETTY_NAME}: puppet $(version puppet), puppetserver $(version puppetserver)," \
  "ruby $(version ruby), jruby $(version jruby), apache2 $(version apache2)," \
  "mod_wsgi $(version libapache2-mod-wsgi-py3)"
