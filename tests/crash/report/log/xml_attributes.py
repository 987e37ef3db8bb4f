#!/usr/bin/python3
# Prints every attribute of an XML file as it reads back through Python's parser:
# "Doc/Log[0]/General/Group[1]/Line[2]<TAB>name<TAB>hex of the UTF-8 value", one per line.
import sys
import xml.etree.ElementTree as ET


def walk(element, path):
    for name, value in element.attrib.items():
        print(f"{path}\t{name}\t{value.encode('utf-8').hex()}")
    counts = {}
    for child in element:
        n = counts.get(child.tag, 0)
        counts[child.tag] = n + 1
        walk(child, f"{path}/{child.tag}[{n}]")


root = ET.parse(sys.argv[1]).getroot()
walk(root, root.tag)
