#!/usr/bin/env python3
"""Writes the seed corpus in fuzz/corpus/<target>/. The files are kept in the tree; run this
again only to change the seeds."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(here, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


# hex_text: a flags byte (1 auto length, 2 reader target, 4 auto receive), then the text.
for name, flags, text in [
        ('converter-read-gid', 4, '01 03 00 C0'),
        ('reader-request', 6, '03 20 52'),
        ('auto-length', 7, 'FF 20 52'),
        ('mixed-case', 2, '0a 0B 0c'),
        ('blanks-in-pair', 2, '1 2 3 4'),
        ('lone-digit', 2, '12 3'),
        ('bad-char', 2, '12 G4'),
        ('tab', 2, '12\t34'),
        ('line-break', 0, '12\r\n34'),
        ('double-byte', 0, '12 \xb6\xc1'),
        ('empty', 4, ''),
        ('blanks-only', 4, '    '),
        ('converter-write-gid', 4, '01 02 10 ' + ' '.join('%02X' % i for i in range(16)) + ' 5A'),
        ('reader-120', 6, '78 ' + '00 ' * 119),
        ('too-long', 6, '00 ' * 130),
        ('length-past-frame', 2, 'F0 11 22'),
        ('converter-length-past-frame', 4, '01 02 FE 00'),
]:
    put('hex_text', name, bytes([flags]) + text.encode('latin-1'))


# load_list: data.ini files.
def ini(rows, enc='gbk'):
    out = ''
    for i, (num, name, data, flag) in enumerate(rows):
        out += '[%d]\r\nnum=%s\r\nname=%s\r\ndata=%s\r\nbAutoGetLen=%s\r\n' % (i, num, name, data, flag)
    return out.encode(enc)


put('load_list', 'three-rows', ini([(1, '读卡', '03 20 52', 1), (2, 'anticoll', '02 21', 0), (3, '选卡', '06 22 11 22 33 44', 1)]))
put('load_list', 'out-of-order', ini([(7, 'seven', '00', 0), (3, 'three', '00', 1)]))
put('load_list', 'duplicate', ini([(5, 'a', '00', 0), (5, 'b', '00', 0)]))
put('load_list', 'gap', b'[0]\r\nnum=1\r\nname=a\r\n[2]\r\nnum=3\r\nname=c\r\n')
put('load_list', 'minus-one', ini([(-1, 'hidden', '00', 0), (4, 'after', '00', 0)]))
put('load_list', 'quoted', b'[0]\r\nnum = 2 \r\nname="  padded  "\r\ndata=\'x\'\r\nbAutoGetLen=7\r\n')
put('load_list', 'bad-cp936', b'[0]\r\nnum=1\r\nname=\x81\x20\xff\xfe\x80 end\r\ndata=\xa1\r\n')
put('load_list', 'utf8-bom', b'\xef\xbb\xbf' + ini([(1, '读卡', '03 20 52', 1)], 'utf-8'))
put('load_list', 'utf16-bom', b'\xff\xfe' + ini([(1, '读卡', '03 20 52', 1)], 'utf-16-le'))
put('load_list', 'comments-and-case', b'; list\n[0]\nNUM=9\n;name=x\nName=y\nname=z\n[0]\nnum=10\n')
put('load_list', 'huge-line', ini([(1, '名' * 3000, 'A' * 20000, 0)]))
put('load_list', 'thousands', ini([(n * 3 % 2003, 'row%d' % n, '%02X 20' % (n % 256), n % 2) for n in range(2000)]))
put('load_list', 'no-newline-at-end', b'[0]\r\nnum=1\r\nname=last')
put('load_list', 'number-overflow', ini([('99999999999', 'big', '00', 0), ('-2147483648', 'min', '00', 0)]))


# device_reply: report-length selector, then op/arg pairs each followed by the replies
# that op reads (8 bytes a report).
def rep(*frames):
    out = b''
    for f in frames:
        f = bytes(f)
        f += bytes((-len(f)) % 8)
        out += f
    return out


busy = bytes([0xFF] + [0] * 7)
put('device_reply', 'receive-reader', bytes([0, 0, 0]) + rep([0x06, 0x20, 1, 2, 3, 4]))
put('device_reply', 'receive-long', bytes([0, 0, 0]) + rep([0x78] + [0x55] * 119))
put('device_reply', 'receive-past-frame', bytes([0, 0, 0]) + rep([0xF0, 0x20]) + rep([0x11] * 8))
put('device_reply', 'converter-receive', bytes([0, 1, 0]) + rep([0x01, 0x03, 0x08] + [9] * 9))
put('device_reply', 'wait-busy', bytes([0, 2, 0]) + busy * 3 + rep([0x02, 0x20]))
put('device_reply', 'converter-wait-zero', bytes([0, 3, 0]) + rep([0]) + busy + rep([0x01, 0x03, 0x00, 0xC0]))
put('device_reply', 'find-card', bytes([0, 13, 0]) + rep([4, 0x20, 4, 0], [6, 0x21, 0x11, 0x22, 0x33, 0x44], [3, 0x22, 8]))
put('device_reply', 'find-card-retry', bytes([0, 13, 1]) + rep([3, 0xDF, 1], [4, 0x20, 4, 0], [6, 0x21, 0x11, 0x22, 0x33, 0x44], [3, 0x22, 8]))
put('device_reply', 'read-block', bytes([0, 11, 0]) + rep([0x12, 0x27] + list(range(16))))
put('device_reply', 'read-gid', bytes([0, 15, 0]) + rep([0x0A, 0x15, 0xC9, 0xF4, 0x9F, 0x4A, 0x40, 0xE6, 0x2C, 0xAD]))
put('device_reply', 'converter-read-gid', bytes([0, 16, 0]) + rep([0x01, 0x03, 0x08, 0xC9, 0xF4, 0x9F, 0x4A, 0x40, 0xE6, 0x2C, 0xAD, 0]))
put('device_reply', 'monitor-tick', bytes([0, 18, 0]) + rep([4, 0x20, 4, 0], [6, 0x21, 0x11, 0x22, 0x33, 0x44], [3, 0x22, 8],
                                                           [2, 0x23], [2, 0x26], [0x12, 0x27] + [0] * 16, [2, 0x13], [2, 0x12]))
put('device_reply', 'monitor-auth-fails', bytes([0, 18, 0]) + rep([4, 0x20, 4, 0], [6, 0x21, 1, 2, 3, 4], [3, 0x22, 8], [3, 0xDC, 2]))
put('device_reply', 'reader-gid-tick', bytes([0, 19, 0]) + rep([2, 0x14], [0x0A, 0x15, 0xC9, 0xF4, 0x9F, 0x4A, 0x40, 0xE6, 0x2C, 0xAD]))
put('device_reply', 'converter-gid-tick', bytes([0, 20, 0]) + rep([1, 2, 0, 0x5C], [1, 3, 8] + [0xFF] * 8 + [0]))
put('device_reply', 'preset-restore', bytes([0, 21, 2]) + rep([2, 0x2D], [2, 0x2D], [2, 0x13], [2, 0x12], [2, 0x13]))
put('device_reply', 'receive-button', bytes([0, 22, 0]) + rep([5, 0x20, 0, 4, 0]) + bytes([23, 0]) + rep([1, 3, 0xFE]))
put('device_reply', 'short-reports', bytes([4, 11, 0]) + rep([0x12, 0x27] + list(range(16))))
put('device_reply', 'long-reports', bytes([9, 6, 0]) + rep([4, 0x20, 4, 0]))
put('device_reply', 'everything', bytes([0]) + b''.join(bytes([op, op * 7 % 256]) + rep([2, 0x20]) for op in range(24)))

# gid_time: doubles, little-endian.
for name, values in [
        ('stamped', [45413.43090277778]),
        ('epoch', [0.0]),
        ('nan', None),
        ('range-ends', [2958465.0, -657434.0, 2958465.5, -657434.5]),
        ('negative-fractions', [-0.25, -1.5, -1.0000001, -0.9999999]),
        ('round-to-midnight', [0.99999999, 45413.9999999, -1.99999999]),
        ('extremes', [1e308, -1e308, float('inf'), float('-inf'), 5e-324]),
]:
    data = b'\xff' * 8 if values is None else b''.join(struct.pack('<d', v) for v in values)
    put('gid_time', name, data)
