#!/usr/bin/python3
# The Printer MIB (RFC 3805) and the host resources' printer entries (RFC
# 2790) of one laser printer, as an snmpd "pass" program serves them, for
# the SNMP look of CUPS's network backends. Its faults are named, one to a
# word, in the file "faults" beside it (no-paper, jammed, door-open,
# input-tray-missing, output-full, toner-empty), as the printer's panel
# would show them; the tests change the file as a user mends the printer.
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
try:
    with open(os.path.join(here, "faults")) as f:
        faults = set(f.read().split())
except OSError:
    faults = set()

# hrPrinterDetectedErrorState: two bytes, the first bit the most
# significant of the first byte.
BITS = {"no-paper": 1, "door-open": 4, "jammed": 5, "input-tray-missing": 8,
        "output-full": 12}
state = 0
for name, bit in BITS.items():
    if name in faults:
        state |= 0x8000 >> bit
toner = 0 if "toner-empty" in faults else 80

PRINTER = "1.3.6.1.2.1.43"
HOST = "1.3.6.1.2.1.25.3"
SUPPLY = PRINTER + ".11.1.1"
TABLE = [
    (HOST + ".2.1.3.1", "string", "Lorvane Test Laser"),  # hrDeviceDescr
    (HOST + ".5.1.1.1", "integer", "3" if not faults else "5"),  # status
    (HOST + ".5.1.2.1", "octet", "%02x %02x" % (state >> 8, state & 0xFF)),
    (PRINTER + ".5.1.1.2.1", "integer", "1"),  # current localization
    (PRINTER + ".7.1.1.4.1.1", "integer", "106"),  # its charset: UTF-8
    (PRINTER + ".10.2.1.4.1.1", "counter", "1234"),  # pages printed
    (SUPPLY + ".2.1.1", "integer", "1"),  # marker index
    (SUPPLY + ".3.1.1", "integer", "1"),  # colorant index
    (SUPPLY + ".4.1.1", "integer", "3"),  # a supply that is consumed
    (SUPPLY + ".5.1.1", "integer", "3"),  # toner
    (SUPPLY + ".6.1.1", "string", "Black Toner"),
    (SUPPLY + ".7.1.1", "integer", "19"),  # in percent
    (SUPPLY + ".8.1.1", "integer", "100"),
    (SUPPLY + ".9.1.1", "integer", str(toner)),
    (PRINTER + ".12.1.1.4.1.1", "string", "black"),  # colorant
]


def key(oid):
    return [int(part) for part in oid.strip(".").split(".") if part]


TABLE.sort(key=lambda row: key(row[0]))
if len(sys.argv) < 3:
    sys.exit(0)
how, asked = sys.argv[1], key(sys.argv[2])
for oid, kind, value in TABLE:
    if (how == "-g" and key(oid) == asked) or (how == "-n" and key(oid) > asked):
        print("." + oid)
        print(kind)
        print(value)
        break
else:
    if how == "-s":
        print("not-writable")
