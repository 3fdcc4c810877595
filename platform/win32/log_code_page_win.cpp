// The system's multibyte code page is the log's: names and passwords are taken as they are.
#include "platform/log_code_page.h"

namespace qerith::platform {

LogName LogNameOfFileName(const Text& fileName) { return LogName(fileName); }

std::optional<Text> FileNameOfLogName(const LogName& logName) { return logName.bytes(); }

CipherKey CipherKeyOfPassword(const Text& password) { return CipherKey(password); }

}  // namespace qerith::platform
