#!/usr/bin/env python3
"""The Python module against zipfile, and threads on one Package.

    PYTHONPATH=build/default/python python3 bench/python_bench.py

Makes its data below $TZK_BENCH_DIR/python (build/bench-data/python by default): 20,000 files of
0.5 to 8 KiB in 100 folders, packed by tzk.build and, the same files, into a stored zip by
zipfile; and 64 files of 1 MiB. Then, for 7 rounds, alternating which goes first:

- read(): every resource of the package by tzk.Package.read, against every member of the zip by
  zipfile.ZipFile.read, each archive opened once, the names listed before the clock starts;
- threads: every resource read by 1 thread, against the same reads shared by 8 threads on one
  Package (the small package, and the package of 1 MiB resources), with os.pread of the same
  bytes from the package file as the floor.

Prints the medians, and the ratios, as Markdown.
"""

import os
import random
import statistics
import sys
import threading
import time
import zipfile

import tzk

ROUNDS = 7


def make_tree(root, count, size):
    if os.path.isdir(root):
        return
    random.seed(count)
    staging = root + ".new"
    for i in range(count):
        folder = os.path.join(staging, "d%02d" % (i % 100))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%05d.bin" % i), "wb") as f:
            f.write(os.urandom(size()))
    os.rename(staging, root)


def make_zip(tree, path):
    if os.path.exists(path):
        return
    with zipfile.ZipFile(path + ".new", "w", zipfile.ZIP_STORED) as z:
        for folder in sorted(os.listdir(tree)):
            for name in sorted(os.listdir(os.path.join(tree, folder))):
                z.write(os.path.join(tree, folder, name), folder + "/" + name)
    os.rename(path + ".new", path)


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def read_all_tzk(path):
    with tzk.Package(path) as package:
        names = package.namelist()
        read = package.read
        return timed(lambda: [read(name) for name in names])


def read_all_zip(path):
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        read = archive.read
        return timed(lambda: [read(name) for name in names])


def read_threaded(path, threads, into=False, rounds=1, pread=False):
    """Wall time of every resource read once a round, shared among `threads` threads on one
    Package, and the cores they kept busy on average (process CPU time over wall time). With
    `into`, each thread reads into a buffer of its own through open() and readinto, as a
    pipeline that hashes or copies does, instead of a new bytes object each. With `pread`, the
    same bytes by os.pread of the package file: the floor, the standard library's own read,
    which releases the GIL as well."""
    with tzk.Package(path) as package:
        names = package.namelist()
        where = {info.filename: (info.offset, info.size) for info in package.infolist()}
        fd = os.open(path, os.O_RDONLY)
        shares = [names[i::threads] for i in range(threads)]

        def reader(share):
            room = bytearray(max(package.getinfo(n).size for n in names))
            for _ in range(rounds):
                for name in share:
                    if pread:
                        offset, size = where[name]
                        os.pread(fd, size, offset)
                    elif into:
                        with package.open(name) as stream:
                            stream.raw.readinto(room)
                    else:
                        package.read(name)

        workers = [threading.Thread(target=reader, args=(s,)) for s in shares]
        cpu = time.process_time()
        start = time.perf_counter()
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        wall = time.perf_counter() - start
        os.close(fd)
        return wall, (time.process_time() - cpu) / wall


def compare(first, second):
    """Median of each, and the median of the rounds' ratios first/second."""
    a, b, ratios = [], [], []
    for round in range(ROUNDS):
        if round % 2:
            y = second()
            x = first()
        else:
            x = first()
            y = second()
        a.append(x)
        b.append(y)
        ratios.append(x / y)
    return statistics.median(a), statistics.median(b), statistics.median(ratios)


def main():
    base = os.path.join(os.environ.get("TZK_BENCH_DIR", "build/bench-data"), "python")
    os.makedirs(base, exist_ok=True)
    small_tree = os.path.join(base, "small")
    big_tree = os.path.join(base, "big")
    make_tree(small_tree, 20000, lambda: random.randint(512, 8192))
    make_tree(big_tree, 64, lambda: 1 << 20)
    small_tzk = os.path.join(base, "small.tzk")
    big_tzk = os.path.join(base, "big.tzk")
    small_zip = os.path.join(base, "small.zip")
    for package, tree in ((small_tzk, small_tree), (big_tzk, big_tree)):
        if not os.path.exists(package):
            tzk.build(package, tree)
    make_zip(small_tree, small_zip)

    print("| What | tzk | other | ratio |")
    print("|---|---|---|---|")
    t, z, r = compare(lambda: read_all_tzk(small_tzk), lambda: read_all_zip(small_zip))
    print("| read() of 20,000 resources: tzk.Package against zipfile (stored) | %.1f ms | %.1f ms "
          "| %.3f |" % (t * 1e3, z * 1e3, r))
    print()
    print("| Threads on one Package | 1 thread | 8 threads | 8 over 1 | cores busy (8) |")
    print("|---|---|---|---|---|")
    for label, package, into, rounds, pread in (
            ("20,000 resources of 0.5-8 KiB, read()", small_tzk, False, 1, False),
            ("the same bytes, os.pread of the package file", small_tzk, False, 1, True),
            ("64 resources of 1 MiB, read(), 4 rounds", big_tzk, False, 4, False),
            ("64 resources of 1 MiB, readinto() a buffer, 4 rounds", big_tzk, True, 4, False),
            ("the same bytes, os.pread of the package file", big_tzk, False, 4, True)):
        ones, eights, busy, ratios = [], [], [], []
        for round in range(ROUNDS):
            one = read_threaded(package, 1, into, rounds, pread)[0]
            eight, cores = read_threaded(package, 8, into, rounds, pread)
            ones.append(one)
            eights.append(eight)
            busy.append(cores)
            ratios.append(eight / one)
        print("| %s | %.1f ms | %.1f ms | %.2f | %.1f |" % (
            label, statistics.median(ones) * 1e3, statistics.median(eights) * 1e3,
            statistics.median(ratios), statistics.median(busy)))
    print("\n%d cores, Python %s" % (os.cpu_count(), sys.version.split()[0]))


if __name__ == "__main__":
    main()
