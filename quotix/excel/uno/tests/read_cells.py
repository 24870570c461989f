#!/usr/bin/python3
# An independent reader of what the Calc sink wrote: connects to the test's office over its
# pipe with python3-uno and prints, for the open document of the given file name, one line
# per sheet ("sheet<TAB>name") and one per used cell
# ("cell<TAB>sheet<TAB>row<TAB>column<TAB>type<TAB>value<TAB>format<TAB>text"), rows and
# columns 1-based. "close" closes that document instead. "missing": no such document is
# open; "leaving": none but one that is being closed.
import sys

import uno


def main():
    pipe, command, name = sys.argv[1:4]
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    remote = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
    desktop = remote.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", remote)
    document = None
    leaving = False
    documents = desktop.Components.createEnumeration()
    while documents.hasMoreElements():
        candidate = documents.nextElement()
        try:
            url = getattr(candidate, "URL", "")
        except Exception:
            leaving = True  # a document on its way out: not gone yet
            continue
        if url.endswith("/" + name):
            document = candidate
    if document is None:
        print("leaving" if leaving else "missing")
        return
    if command == "close":
        document.close(True)
        print("closed")
        return
    formats = document.NumberFormats
    for sheet_name in document.Sheets.ElementNames:
        print("sheet\t%s" % sheet_name)
        sheet = document.Sheets.getByName(sheet_name)
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        end = cursor.RangeAddress
        for row in range(end.EndRow + 1):
            for column in range(end.EndColumn + 1):
                cell = sheet.getCellByPosition(column, row)
                kind = cell.Type.value
                if kind == "EMPTY":
                    continue
                form = formats.getByKey(cell.NumberFormat).FormatString
                print("cell\t%s\t%d\t%d\t%s\t%r\t%s\t%s" % (sheet_name, row + 1, column + 1, kind, cell.Value, form,
                                                           cell.String))


if __name__ == "__main__":
    main()
