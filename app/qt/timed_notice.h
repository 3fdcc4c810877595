#pragma once
// A notice that closes by itself.
#include "text/text.h"

class QWidget;

namespace qerith::qt {

inline constexpr const char* kTimedNoticeName = "qerithNotice";

// Shows `text` under `title` in a box modal to the program with one OK button (the only
// `type` there is, 0) and returns when it has closed: by the user (0) or `timeoutMs` after it
// appeared (kTimedNoticeTimedOut).
int TimedNotice(Utf8View text, unsigned type, Utf8View title, QWidget* owner, int timeoutMs);

}  // namespace qerith::qt
