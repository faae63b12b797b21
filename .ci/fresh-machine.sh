#!/usr/bin/env bash
# Proves the README's quick start on a fresh machine: a minimal Debian 12 root that holds only a
# C++ developer's tool chain (g++, cmake, ninja, git, GoogleTest, Google Benchmark, python3).
# The root is made once with mmdebstrap and kept under build/fresh-root/; each run mounts an
# overlay over it, so it starts from the same root every time and the root itself never changes.
# Into the overlay go a clone of the commit being tested and nothing else; the two quick-start
# lines then run in a chroot exactly as the README has them, once as root and once as a user who
# has sudo. A line that fails, an install step missing from it included, fails the run. Each time
# another apt run holds the package manager's locks as the quick start begins, as an unattended
# upgrade does on a machine just booted: the lists for a while, dpkg for longer. The first line
# must wait for both, not fail.
#
# Run as root from the repository root, before anything else is installed for CI.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

suite=bookworm
toolchain=g++,cmake,ninja-build,git,googletest,libgtest-dev,libgmock-dev,libbenchmark-dev,python3
cache=$repo/build/fresh-root
root=$cache/root
stamp="$suite $toolchain"

say() { printf '== fresh machine: %s\n' "$*"; }

export DEBIAN_FRONTEND=noninteractive
if ! command -v mmdebstrap >/dev/null; then
  say "installing mmdebstrap"
  apt-get update -q
  apt-get install -y -q mmdebstrap
fi

# The root is made under another name and takes its own only when whole, so a run cut short
# never leaves half a root to be taken for a cached one.
if [ ! -d "$root" ] || [ "$(cat "$cache/stamp" 2>/dev/null)" != "$stamp" ]; then
  say "making a Debian 12 root with $toolchain"
  rm -rf "$root" "$root.new" "$cache/stamp"
  mkdir -p "$cache"
  mmdebstrap --variant=apt --include="$toolchain" --quiet "$suite" "$root.new"
  mv "$root.new" "$root"
  printf '%s\n' "$stamp" > "$cache/stamp"
fi

quick_start=$(awk '/^## Quick start/{q=1} q && /^```/{n++; next} q && n==1' README.md)
if [ "$(printf '%s\n' "$quick_start" | grep -c .)" != 2 ]; then
  echo "README quick start must hold two command lines" >&2
  exit 1
fi

run_dir=
merged=
# Unmounts what this run mounted, innermost first, and only then deletes the overlay's own
# layers: nothing is deleted below a path that is still a mount point.
cleanup() {
  [ -n "$merged" ] || return 0
  for point in "$merged/proc" "$merged"; do
    if mountpoint -q "$point"; then umount "$point" || umount -l "$point"; fi
  done
  if mountpoint -q "$merged" || mountpoint -q "$merged/proc"; then
    echo "fresh machine: $merged is still mounted; leaving $run_dir in place" >&2
    return 1
  fi
  rm -rf "$run_dir"
  merged=
}
trap cleanup EXIT

# run_as USER HOME: mounts a new overlay, clones the commit into HOME/tzk and runs each
# quick-start line there as USER, through a login shell as a user would.
run_as() {
  local user=$1 home=$2
  run_dir=$(mktemp -d "$cache/run.XXXXXX")
  mkdir "$run_dir/upper" "$run_dir/work" "$run_dir/merged"
  merged=$run_dir/merged
  mount -t overlay overlay \
    -o "lowerdir=$root,upperdir=$run_dir/upper,workdir=$run_dir/work" "$merged"
  mount -t proc proc "$merged/proc"
  cp /etc/resolv.conf "$merged/etc/resolv.conf"

  if [ "$user" != root ]; then
    # A user who may use sudo: sudo itself, the user, and the rule. The package lists apt-get
    # fetched for sudo are thrown away again, as a machine that was set up long ago would not have
    # them fresh.
    chroot "$merged" apt-get update -q >/dev/null
    chroot "$merged" apt-get install -y -q sudo >/dev/null
    rm -rf "$merged"/var/lib/apt/lists/*
    chroot "$merged" useradd --create-home --home-dir "$home" --shell /bin/bash "$user"
    printf '%s ALL=(ALL) NOPASSWD: ALL\n' "$user" > "$merged/etc/sudoers.d/$user"
    chmod 0440 "$merged/etc/sudoers.d/$user"
  fi
  git clone --quiet --no-hardlinks "$repo" "$merged$home/tzk"
  chroot "$merged" chown -R "$user:" "$home/tzk"

  rm -f "$merged/tmp/locks-held"
  chroot "$merged" python3 -c '
import fcntl, os, time
def hold(path):
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o640)
    fcntl.lockf(fd, fcntl.LOCK_EX)
    return fd
lists = hold("/var/lib/apt/lists/lock")
dpkg = [hold("/var/lib/dpkg/lock-frontend"), hold("/var/lib/dpkg/lock")]
open("/tmp/locks-held", "w").close()
time.sleep(10)
os.close(lists)
time.sleep(20)
' &
  local holder=$!
  while [ ! -e "$merged/tmp/locks-held" ]; do
    kill -0 "$holder" || { echo "fresh machine: the lock holder did not start" >&2; return 1; }
    sleep 0.2
  done

  while IFS= read -r line; do
    say "as $user: $line"
    chroot "$merged" su - "$user" -c "cd ~/tzk && $line"
  done <<< "$quick_start"
  wait "$holder"
  cleanup
}

run_as root /root
run_as builder /home/builder
say "both quick-start lines passed, as root and as a user with sudo"
