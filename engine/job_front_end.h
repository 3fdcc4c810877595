#pragma once
// What a job needs of the front end that started it: the window's title, the delete-source
// choice and the busy message. The command line and both windows implement it.
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/file_report.h"

namespace qerith {

class JobFrontEnd {
 public:
  virtual ~JobFrontEnd() = default;
  // Shows the job's state in the title; called from the job's thread.
  virtual void SetTitle(const Utf8& title) = 0;
  // Whether each converted source is to be deleted; read once per job, from the job's thread.
  virtual bool DeleteSourceChosen() = 0;
  // Tells the user that a job runs already; called on the thread that dispatches, returns when
  // the user has closed the message.
  virtual void ShowBusyMessage() = 0;

  // The files a folder job found, before it converts the first one (job's thread).
  virtual void OnFolderListed(const std::vector<Text>& files) { (void)files; }
  // What became of one file (job's thread).
  virtual void OnFileDone(const FileReport& report) { (void)report; }
};

}  // namespace qerith
