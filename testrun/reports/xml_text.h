#pragma once
// IWYU pragma: private
// Text forms for the XML report: attribute values and captured output as CDATA text.

#include <string>
#include <string_view>

namespace testrun {

// `bytes` decoded as UTF-8 (invalid sequences become U+FFFD) with every character that
// XML 1.0 cannot carry (control characters other than tab, line feed and carriage
// return, and U+FFFE, U+FFFF) also replaced by U+FFFD.
std::string xml_characters(std::string_view bytes);

// A value for a double-quoted XML attribute: xml_characters, then & < > " ' escaped as
// entities and tab, line feed and carriage return as character references, so that
// they survive attribute-value normalisation.
std::string xml_attribute(std::string_view bytes);

// Captured output as CDATA text: xml_characters, then every "]]>" split as
// "]]]]><![CDATA[>", every "<?" as "<]]><![CDATA[?", and every line feed written as
// "&#xA;" and every carriage return as "&#13;" between sections (so that both read
// back unchanged). The empty sections between consecutive line ends are left out;
// the first and last sections always stand, even when empty.
// "a\nb" gives <![CDATA[a]]>&#xA;<![CDATA[b]]>; "a\r\nb" <![CDATA[a]]>&#13;&#xA;<![CDATA[b]]>.
std::string cdata_text(std::string_view bytes);

}  // namespace testrun
