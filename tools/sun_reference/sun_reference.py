#!/usr/bin/python3
"""The apparent sun at UT instants, for the tests of the solar positions.

Reads lines "year month day hour minute second" on standard input and prints, for each,
the sun's apparent geocentric declination and the longitude (degrees east) over which it
stands: its apparent right ascension less Greenwich apparent sidereal time. Both come
from the VSOP87-based ephemeris of the Debian package python3-ephem (nutation,
aberration and the UT to TT difference included), which is independent of the
system's own formulas. The tests hold the values this printed once; they do not run it.
"""
import math
import sys

import ephem


def apparent_sun(year, month, day, hour, minute, second):
    when = ephem.Date((year, month, day, hour, minute, second))
    sun = ephem.Sun()
    sun.compute(when)
    greenwich = ephem.Observer()
    greenwich.lon = '0'
    greenwich.lat = '0'
    greenwich.date = when
    gast = math.degrees(greenwich.sidereal_time())
    sub_lon = (math.degrees(sun.g_ra) - gast + 180.0) % 360.0 - 180.0
    return math.degrees(sun.g_dec), sub_lon


def main():
    for line in sys.stdin:
        if not line.strip():
            continue
        y, mo, d, hh, mi, ss = (int(v) for v in line.split())
        dec, lon = apparent_sun(y, mo, d, hh, mi, ss)
        print(f"{y:4d}-{mo:02d}-{d:02d} {hh:02d}:{mi:02d}:{ss:02d}  dec {dec:+10.5f}  sub_lon {lon:+10.5f}")


if __name__ == '__main__':
    main()
