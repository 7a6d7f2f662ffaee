// The check's report as JUnit XML for a CI system to display: one test case
// per line, a FAIL as a failure with its aspects as the type, a SKIP as
// skipped, a PASS or a NOTE with its detail as the case's output.
#pragma once

#include <string>
#include <string_view>

#include "check/report.h"

namespace rg::host {

// The whole document, valid UTF-8 XML 1.0 whatever bytes the module's path
// or its messages hold: every text escaped as the report shows it
// (Escaped, kit/text.h), each byte that is no printable UTF-8 character as
// the text \xNN.
std::string JunitXml(const CheckReport& report, std::string_view module);

// `text` as XML character data or an attribute value, by the rule above.
std::string XmlText(std::string_view text);

}  // namespace rg::host
