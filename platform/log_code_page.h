#pragma once
// The Windows program keeps names in the name log, and keys RC4 with the password, in the
// system's multibyte code page: code page 936 on the Chinese Windows of its users. The Linux
// program uses the same bytes, so that ".dlx" files, name logs and passwords carry over between
// the two. On Windows these are the system's texts as they are; on Linux they are GB18030, whose
// one- and two-byte forms are code page 936 and which spells every Unicode character, converted
// from and to the UTF-8 of the file system and of the windows; the euro sign is written as code
// page 936 writes it, the one byte 0x80, which GB18030 lacks.
#include <optional>

#include "text/text.h"

namespace qerith::platform {

// The name that the log records for a file name (the last component of a path). A name that is
// not valid UTF-8 has no exact form: each byte of it that is not stands as U+FFFD, so that the
// name never comes back as it was, and its source is never deleted.
LogName LogNameOfFileName(const Text& fileName);
// The file name that a name of the log stands for; nullopt when its bytes are no text of the
// log's code page.
std::optional<Text> FileNameOfLogName(const LogName& logName);
// The key for a password in the system's encoding. On Linux its GB18030 bytes; a password that
// is not UTF-8 (a password file written in code page 936) keys with its bytes as they are.
CipherKey CipherKeyOfPassword(const Text& password);

}  // namespace qerith::platform
