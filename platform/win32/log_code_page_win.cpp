// The system's multibyte code page is the log's: names and passwords are taken as they are.
#include "platform/log_code_page.h"

namespace qerith::platform {

Text LogNameOfFileName(const Text& fileName) { return fileName; }

std::optional<Text> FileNameOfLogName(const Text& logName) { return logName; }

Text CipherKeyOfPassword(const Text& password) { return password; }

}  // namespace qerith::platform
