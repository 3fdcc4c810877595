/*
 * Makes the user's age key pair on disk and reads its recipient back. Create generates an
 * identity, seals it with the passphrase and passes the sealed text to CreateDurably, which goes
 * through a hidden work file and a rename that refuses an existing target; only then is the
 * recipient file written. Recipient reads just that second file, so it needs no passphrase.
 */
#include "app/own_age_key.h"

#include <string>

#include "age/key_files.h"
#include "common/durable_files.h"
#include "common/path_parts.h"
#include "common/whole_file.h"
#include "platform/files.h"
#include "platform/system_error.h"

namespace qerith {
namespace {

// Reads the last system error at the moment of the call, so it must run before another system call
// can replace that error.
age::Status SystemFailure(const std::string& what, const Text& path) {
  const platform::SystemError error = platform::LastSystemError();
  return {age::Problem::LibraryFailure, what + " " + path + " (" + platform::SystemErrorText(error) + ")"};
}

// Writes a new file at `path` from a durable work file, never over one that is there.
age::Status CreateDurably(const Text& path, std::string_view content) {
  const Text work = TemporarySiblingPath(path);
  platform::File file = platform::File::CreateNew(work, /*hidden=*/true);
  if (!file.IsOpen()) return SystemFailure("cannot create", work);
  const bool written = file.WriteAll(content.data(), content.size()) && file.Flush();
  const bool closed = file.Close();
  if (!written || !closed) {
    // The failure is built before the work file is deleted, since the delete could replace the
    // system error it reports.
    age::Status failure = SystemFailure("cannot write", work);
    platform::DeleteFile(work);
    return failure;
  }
  platform::SetHidden(work, false);
  if (!platform::RenameNoReplace(work, path)) {
    age::Status failure = SystemFailure("cannot place", path);
    platform::DeleteFile(work);
    return failure;
  }
  // The new name is an entry in the folder, so the folder is flushed too; otherwise a power loss
  // could undo the rename.
  if (!platform::FlushFolder(FolderOfPath(path))) return SystemFailure("cannot make durable", path);
  return {};
}

}  // namespace

// Anything found at the path counts, even a folder, because only Missing gives false.
bool OwnAgeKey::Exists() const { return platform::KindOfPath(identityFile_) != platform::PathKind::Missing; }

age::Status OwnAgeKey::Create(std::string_view passphrase, int workFactor) const {
  const age::X25519Identity identity = age::X25519Identity::Generate(library_);
  age::Expected<std::string> sealed = age::SealIdentityFile(library_, identity, passphrase, workFactor);
  if (!sealed.ok()) return sealed.status();
  age::Status status = CreateDurably(identityFile_, *sealed);
  if (!status.ok()) return status;
  // The recipient follows from the identity; one left by an earlier key would be wrong.
  if (!WriteFileAtomically(recipientFile_, age::RecipientFileText(identity.Recipient()))) {
    return SystemFailure("cannot write", recipientFile_);
  }
  return {};
}

age::Expected<age::X25519Recipient> OwnAgeKey::Recipient() const {
  auto bytes = ReadWholeFileChecked(recipientFile_, age::kMaxKeyFileBytes);
  if (!bytes) return SystemFailure("cannot read", recipientFile_);
  auto recipients =
      age::ParseRecipientsFile(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!recipients.ok()) return recipients.status();
  // Further recipients in the file are ignored.
  return recipients->front();
}

}  // namespace qerith
