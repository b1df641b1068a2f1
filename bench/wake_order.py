# SPDX-License-Identifier: MIT
"""The functions of our libraries that idle wakes run, as a linker ordering
file: those that run at every wake first (the headless ones, then what a
window adds), then those that run now and then (the half-minute reading, the
minute's clock). Reads callgrind files written with --demangle=no, each
over WAKES wakes.

Usage: wake_order.py WAKES OBJECT_SUFFIX... -- CALLGRIND_FILE...
"""
import re
import sys

NAME = re.compile(r'^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$')


def runs(path, objects):
    """The functions of the objects named that ran (had a cost), and
    {function: calls in the file}. A function that ran with no call to it
    (the loop at the bottom of the stack) has none."""
    names = {'ob': {}, 'fn': {}}
    ob = cfn = cob = None
    cost = set()
    calls = {}
    for line in open(path, encoding='utf-8', errors='replace'):
        m = NAME.match(line)
        if m:
            kind, ident, name = m.groups()
            table = names[kind[-2:]]
            if name is not None:
                table[ident] = name
            if kind == 'ob':
                ob = cob = table[ident]
            elif kind == 'cob':
                cob = table[ident]
            elif kind == 'fn':
                if ob and ob.endswith(objects):
                    cost.add(table[ident])
                cob = ob
            else:
                cfn = table[ident]
            continue
        if line.startswith('calls='):
            if cob and cob.endswith(objects):
                calls[cfn] = calls.get(cfn, 0) + int(line.split()[0][6:])
            cob = ob  # a call names its callee's object only when it differs
    return cost, calls


def main(argv):
    split = argv.index('--')
    wakes = float(argv[1])
    objects = tuple(argv[2:split])
    every, now_and_then = [], []
    for path in argv[split + 1:]:
        cost, calls = runs(path, objects)
        # Functions come sorted by name within a group, so that a new run
        # changes the file only where the code changed.
        for fn in sorted(cost):
            count = calls.get(fn)
            group = every if count is None or count >= 0.9 * wakes else now_and_then
            group.append(fn)
    seen = set()
    print('# The functions an idle wake runs, laid out together so that a wake')
    print('# touches few pages of code: written by bench/wake_order.sh.')
    for fn in every + now_and_then:
        if fn not in seen:
            seen.add(fn)
            print(fn)


if __name__ == '__main__':
    main(sys.argv)
