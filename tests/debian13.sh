#!/usr/bin/env bash
# The peer tests on Debian 13 (Puppet 8, and Puppet Server 8 on JRuby 9.4)
# from a Debian 12 machine: a chroot made by mmdebstrap from Debian's own
# archive, kept outside the clone and reused, made again when missing or
# made for other packages. The program is built there from this tree, and
# Puppet reads its documents there. On Debian 13 itself the same tests have
# run natively, and this does nothing.
# Usage: tests/debian13.sh [JOBS]   (VARNOK_DEBIAN13: where the chroot lives)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:-2}
. /etc/os-release
if [ "${VERSION_ID:-}" != 12 ]; then
  echo "debian13: this machine runs ${PRETTY_NAME}: its own peers are Puppet's, tested natively"
  exit 0
fi
root=${VARNOK_DEBIAN13:-/var/cache/varnokc-debian13}  # not below /var/cache/varnokc, the program's own
packages="g++ cmake make pkg-config ca-certificates python3 libcurl4-openssl-dev libutf8proc-dev libyaml-dev
libgtest-dev python3-yaml ruby jruby puppet puppetserver openssl apache2 libapache2-mod-wsgi-py3"
packages=$(echo $packages)
if [ "$(cat "$root/.varnokc-packages" 2>/dev/null)" != "$packages" ]; then
  echo "debian13: making the Debian 13 chroot in $root"
  # Never into what a stopped mmdebstrap may have left mounted there.
  rm -rf --one-file-system "$root.new"
  mkdir -p "$(dirname "$root")"
  mmdebstrap --variant=apt --include="${packages// /,}" trixie "$root.new"
  echo "$packages" > "$root.new/.varnokc-packages"
  rm -rf --one-file-system "$root"
  mv "$root.new" "$root"
fi

# A fresh copy of the tree, without this machine's builds.
rm -rf --one-file-system "$root/root/varnokc"
mkdir -p "$root/root/varnokc"
tar -C "$src" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$root/root/varnokc" -xf -

# Every test that hands the program's documents to Ruby, Puppet or Puppet
# Server, and the one against Apache; the tools are all required, so none is
# left out unseen.
peers='^(roundtrip_psych|roundtrip_jruby|puppet_enc|cobbler_corpus|cobbler_corpus_yaml|puppetserver_corpus|apache_wsgi)$'
inside="set -e
cd /root/varnokc
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNOK_WERROR=ON -DBUILD_TESTING=ON \
  -DVARNOK_REQUIRE_ALL_TESTS=ON > build.log || { cat build.log; exit 1; }
cmake --build build -j $jobs --target varnokc roundtrip_render >> build.log || { cat build.log; exit 1; }
tests/peer_versions.sh
[ \"\$(ctest --test-dir build -N -R '$peers' | grep -c 'Test *#')\" -eq 7 ] || { echo 'debian13: peer tests missing'; exit 1; }
ctest --test-dir build --output-on-failure -j $jobs -R '$peers'"
# The mounts live in a namespace of their own and end with it.
unshare --mount --propagation private -- sh -c '
  mount -t proc proc "$0/proc" && mount --rbind /dev "$0/dev" && mount --rbind /sys "$0/sys" &&
  mount -t tmpfs tmpfs "$0/tmp" &&
  exec chroot "$0" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 bash -c "$1"' \
  "$root" "$inside"
