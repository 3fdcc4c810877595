#include "app/main_window_view.h"

#include "common/system_texts.h"

namespace qerith {

void MainWindowView::ShowBusyMessage() { ShowMessage(texts::kNoticeTitle, texts::kBusyText); }

}  // namespace qerith
