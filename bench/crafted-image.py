#!/usr/bin/env python3
"""Writes a FAT16 disk image (sparse: only the sectors in use are written) for the benches and the tests: the
given host files at paths inside it, and, with --shared-chain N, a directory MANY holding N directories that
start at successive clusters of one long chain (each shares the rest of the chain with every one before it),
the chain's clusters full of deleted entries, so that each directory's listing reads to the chain's end.

usage: bench/crafted-image.py [--megabytes M] [--cluster-kb K] [--shared-chain N] OUT [INSIDE=HOST ...]
  e.g. bench/crafted-image.py --megabytes 34 --cluster-kb 1 --shared-chain 1000 d.img VEL/VEL.EXE=build/samples/vel.exe
"""
import argparse
import math
import os
import struct

SECTOR = 512
ROOT_ENTRIES = 512


def entry(name, attributes, first_cluster, size):
    stem, _, extension = name.partition('.')
    raw = stem.ljust(8).encode('ascii') + extension.ljust(3).encode('ascii')
    # 12:00:00 on 1 January 1995.
    return raw + struct.pack('<BBBHHHHHHHI', attributes, 0, 0, 0x6000, (15 << 9) | 0x21, (15 << 9) | 0x21, 0,
                             0x6000, (15 << 9) | 0x21, first_cluster, size)


class Image:
    def __init__(self, megabytes, cluster_kb):
        self.total = megabytes * 1024 * 1024 // SECTOR
        self.per_cluster = cluster_kb * 1024 // SECTOR
        root_sectors = ROOT_ENTRIES * 32 // SECTOR
        fat_sectors = 1
        while True:
            clusters = (self.total - 1 - root_sectors - 2 * fat_sectors) // self.per_cluster
            needed = math.ceil((clusters + 2) * 2 / SECTOR)
            if needed <= fat_sectors:
                break
            fat_sectors = needed
        if not 4085 <= clusters <= 65524:
            raise SystemExit(f'crafted-image: {clusters} clusters is no FAT16 volume')
        self.clusters, self.fat_sectors, self.root_sectors = clusters, fat_sectors, root_sectors
        self.fat = [0] * (clusters + 2)
        self.fat[0], self.fat[1] = 0xFFF8, 0xFFFF
        self.next_free = 2
        self.writes = {}  # byte offset -> bytes
        self.root = []
        self.directories = {'': self.root}

    def cluster_offset(self, cluster):
        return (1 + 2 * self.fat_sectors + self.root_sectors + (cluster - 2) * self.per_cluster) * SECTOR

    def allocate(self, count):
        first = self.next_free
        if first + count > self.clusters + 2:
            raise SystemExit('crafted-image: the volume is full')
        for cluster in range(first, first + count):
            self.fat[cluster] = cluster + 1
        self.fat[first + count - 1] = 0xFFFF
        self.next_free += count
        return first

    def directory(self, path):
        if path in self.directories:
            return self.directories[path]
        parent, _, name = path.rpartition('/')
        self.directory(parent).append(('dir', name, path))
        self.directories[path] = []
        return self.directories[path]

    def put(self, inside, data):
        parent, _, name = inside.upper().rpartition('/')
        self.directory(parent).append(('file', name, data))

    def place(self, path, entries, parent_cluster):
        """The directory's clusters, its entries written into them: its first cluster."""
        rows, children = [], []
        first = 0 if path == '' else self.allocate(max(1, math.ceil((len(entries) + 2) * 32 / (self.per_cluster * SECTOR))))
        if path:
            rows += [entry('.', 0x10, first, 0)[:0] + b'.          ' + entry('X', 0x10, first, 0)[11:],
                     b'..         ' + entry('X', 0x10, parent_cluster, 0)[11:]]
        for kind, name, payload in entries:
            if kind == 'file':
                count = math.ceil(len(payload) / (self.per_cluster * SECTOR))
                start = self.allocate(count) if payload else 0
                if payload:
                    self.writes[self.cluster_offset(start)] = payload
                rows.append(entry(name, 0x20, start, len(payload)))
            elif kind == 'dir':
                rows.append(None)
                children.append((len(rows) - 1, name, payload))
            else:  # a raw entry
                rows.append(payload)
        for row, name, child in children:
            rows[row] = entry(name, 0x10, self.place(child, self.directories[child], first), 0)
        data = b''.join(rows)
        offset = self.cluster_offset(first) if path else (1 + 2 * self.fat_sectors) * SECTOR
        self.writes[offset] = data
        return first

    def shared_chain(self, count):
        many = self.directory('MANY')
        chain = self.allocate(count)
        # Every cluster of the chain full of deleted entries, so that a directory's listing goes on to its end.
        deleted = b'\xE5' + entry('DELETED.TXT', 0x20, 0, 0)[1:]
        self.writes[self.cluster_offset(chain)] = deleted * (count * self.per_cluster * SECTOR // 32)
        for i in range(count):
            many.append(('raw', '', entry(f'D{i:07d}', 0x10, chain + i, 0)))

    def write(self, path):
        self.place('', self.root, 0)
        boot = bytearray(SECTOR)
        boot[0:3] = b'\xEB\x3C\x90'
        boot[3:11] = b'CRAFTED '
        small = self.total if self.total < 65536 else 0
        struct.pack_into('<HBHBHHBHHHII', boot, 11, SECTOR, self.per_cluster, 1, 2, ROOT_ENTRIES, small, 0xF8,
                         self.fat_sectors, 63, 255, 0, 0 if small else self.total)
        struct.pack_into('<BBBI11s8s', boot, 36, 0x80, 0, 0x29, 0x12345678, b'CRAFTED    ', b'FAT16   ')
        boot[510:512] = b'\x55\xAA'
        fat = struct.pack(f'<{len(self.fat)}H', *self.fat)
        with open(path, 'wb') as out:
            out.truncate(self.total * SECTOR)
            out.write(boot)
            for copy in range(2):
                out.seek((1 + copy * self.fat_sectors) * SECTOR)
                out.write(fat)
            for offset, data in self.writes.items():
                out.seek(offset)
                out.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--megabytes', type=int, default=34)
    parser.add_argument('--cluster-kb', type=int, default=1)
    parser.add_argument('--shared-chain', type=int, default=0)
    parser.add_argument('out')
    parser.add_argument('files', nargs='*')
    arguments = parser.parse_args()
    image = Image(arguments.megabytes, arguments.cluster_kb)
    for pair in arguments.files:
        inside, _, host = pair.partition('=')
        with open(host, 'rb') as source:
            image.put(inside, source.read())
    if arguments.shared_chain:
        image.shared_chain(arguments.shared_chain)
    image.write(arguments.out)


if __name__ == '__main__':
    main()
