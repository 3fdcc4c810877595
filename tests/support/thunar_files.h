#pragma once
// Thunar's files of custom actions as the tests of the file managers' entries need them.
#include <string>

namespace qerith::test {

// A system's file of default actions as distributions ship it: a document type with its
// declarations inside, a comment before the root, names in several languages.
inline const std::string kSystemsThunarActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE actions [\n"
    "<!ELEMENT actions (action)*>\n"
    "<!ELEMENT action (icon|name|unique-id|command|description|patterns|startup-notify|directories|"
    "other-files|text-files)*>\n"
    "<!ELEMENT icon (#PCDATA)>\n"
    "<!ELEMENT name (#PCDATA)>\n"
    "<!ATTLIST name xml:lang CDATA #IMPLIED>\n"
    "<!ELEMENT unique-id (#PCDATA)>\n"
    "<!ELEMENT command (#PCDATA)>\n"
    "<!ELEMENT description (#PCDATA)>\n"
    "<!ATTLIST description xml:lang CDATA #IMPLIED>\n"
    "<!ELEMENT patterns (#PCDATA)>\n"
    "<!-- what an action is offered for; a \">\" in a comment ends nothing -->\n"
    "<!ELEMENT startup-notify EMPTY>\n"
    "<!ELEMENT directories EMPTY>\n"
    "<!ELEMENT other-files EMPTY>\n"
    "<!ELEMENT text-files EMPTY>\n"
    "<!ATTLIST actions note CDATA \"a > in quotes\">\n"
    "]>\n"
    "\n"
    "<!--\n"
    "  The actions that every user of this machine starts with.\n"
    "-->\n"
    "<actions>\n"
    "<action>\n"
    "\t<icon>utilities-terminal</icon>\n"
    "\t<name>Open a terminal here</name>\n"
    "\t<name xml:lang=\"de\">Hier ein Terminal öffnen</name>\n"
    "\t<name xml:lang=\"zh_CN\">在此打开终端</name>\n"
    "\t<unique-id>1-system-terminal</unique-id>\n"
    "\t<command>xterm -e sh -c &apos;cd %f; exec &quot;$SHELL&quot;&apos;</command>\n"
    "\t<description>Opens a terminal in the chosen folder</description>\n"
    "\t<patterns>*</patterns>\n"
    "\t<startup-notify/>\n"
    "\t<directories/>\n"
    "</action>\n"
    "</actions>\n";

}  // namespace qerith::test
