#pragma once
// What a job needs of the front end that started it: the window's title, the delete-source
// choice, the busy message, and what it tells of its progress. The command line and both
// windows implement it.
#include <cstdint>
#include <string>
#include <vector>

#include "text/text.h"
#include "engine/file_report.h"

namespace qerith {

// How far a job has come: the bytes of its files read so far (a file that was passed over
// counts whole), of all the files it found, and the files settled so far.
struct JobProgress {
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;
  std::size_t filesDone = 0;
  std::size_t filesTotal = 0;
  bool operator==(const JobProgress&) const = default;
};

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

  // A dispatched job begins, before its first title (job's thread).
  virtual void OnJobStarted() {}
  // How far the job has come: once all its files are known, then about four times a second at
  // most while it runs, and once at its end. From the job's threads, one call at a time.
  virtual void OnProgress(const JobProgress& progress) { (void)progress; }
  // A dispatched job has ended: its last file is settled and the name log folded (job's thread).
  virtual void OnJobEnded() {}
};

}  // namespace qerith
