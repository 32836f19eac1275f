# Reads a JUnit report with junitparser (Debian's python3-junitparser), as CI services do,
# and prints each test case: "CASE name|file|line", then "RESULT type|message|text" for
# each of its results.
import sys

from junitparser import Attr, JUnitXml, TestCase

TestCase.file = Attr("file")
TestCase.line = Attr("line")

for suite in JUnitXml.fromfile(sys.argv[1]):
    for case in suite:
        print(f"CASE {case.name}|{case.file}|{case.line}")
        for result in case.result:
            print(f"RESULT {result.type}|{result.message}|{result.text}")
