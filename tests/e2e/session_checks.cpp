// The checks of a step: what the jobs changed, and that every item of the user's comes back.
#include <csignal>
#include <cstdlib>
#include <sstream>

#include "common/durable_files.h"
#include "fault_support.h"
#include "session_paths.h"
#include "session_world.h"

namespace qerith::e2e::session {
namespace {

// Whether `candidate` is `name` or a numbered form of it, up to three numberings deep. A
// restoration numbers a name taken already ("a (2).txt"); a ".dlx" file numbered beside another
// ("a.txt (2).dlx") comes back through --without-record as "a.txt (2)"; a file so named and
// encrypted again is recorded under that name, and may be numbered once more.
bool NamedAfter(const std::string& candidate, const std::string& name, int depth = 3) {
  if (candidate == name) return true;
  if (depth == 0) return false;
  for (std::size_t open = candidate.find(" ("); open != std::string::npos; open = candidate.find(" (", open + 1)) {
    const std::size_t close = candidate.find(')', open);
    if (close == std::string::npos || close == open + 2) break;
    const std::string digits = candidate.substr(open + 2, close - open - 2);
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (NamedAfter(candidate.substr(0, open) + candidate.substr(close + 1), name, depth - 1)) return true;
  }
  return false;
}

}  // namespace

std::string World::Describe(const std::string& path, const Entry& entry) const {
  std::ostringstream out;
  out << path;
  if (entry.link) return out.str() + " (link to " + entry.target + ")";
  if (auto plain = PlainContent(entry.digest)) out << " (content #" << *plain << ")";
  for (const auto& [content, password] : EncryptedContent(entry.digest)) {
    out << " (content #" << content << " under password " << password << ")";
  }
  if (auto age = AgeFileContent(entry.digest)) out << " (content #" << age->content << " for the age key)";
  if (IsDamagedAge(entry.digest)) out << " (a damaged age file)";
  if (!PlainContent(entry.digest) && EncryptedContent(entry.digest).empty() && !AgeFileContent(entry.digest) &&
      !IsDamagedAge(entry.digest)) {
    out << " (unknown bytes)";
  }
  return out.str();
}

std::string World::DescribeFolder(const fs::path& folder, const std::string& shownAs) const {
  std::ostringstream out;
  out << "  in " << shownAs << ":\n";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    if (entry.path().filename().string().rfind(kLogName, 0) == 0) continue;  // the program's
    out << "    " << Describe(entry.path().filename().string(), Entry{false, Digest(ReadBytes(entry.path())), ""})
        << "\n";
  }
  return out.str();
}

bool World::LearnNewAgeFile(const std::string& path, const std::vector<Job>& jobs, std::ostream& faults) {
  const std::string bytes = ReadBytes(root_ / path);
  const std::string digest = Digest(bytes);
  std::optional<AgeContent> opened = AgeFileContent(digest);
  if (!opened) opened = OpenAge(bytes);
  if (!opened) return false;
  bool made = false;
  for (const Job& job : jobs) made = made || (job.age && job.scope.MayCreate(path));
  if (!made) faults << "an age file appeared where no job encrypts to age files: " << path << "\n";
  if (namesSeen_[opened->content].count(opened->sealedName) == 0) {
    faults << "sealed inside " << path << " is \"" << opened->sealedName << "\", a name its content never had\n";
  }
  ageByDigest_[digest] = *opened;
  return true;
}

::testing::AssertionResult World::CheckStep(const Snapshot& before, const StoredChecks& checks, const Snapshot& after,
                                            const std::vector<Job>& jobs, bool logCleared) {
  std::ostringstream faults;
  bool anyKilled = false;
  for (const Job& job : jobs) {
    anyKilled = anyKilled || job.killed;
    const bool ended = job.status == 0 || job.status == 1 || (job.killed && job.status == 128 + SIGKILL) ||
                       (job.interrupted && job.status == 130);
    if (!ended) faults << "`" << job.shown << "` ended with status " << job.status << ": " << job.err << "\n";
    if (job.err.find("Sanitizer") != std::string::npos || job.err.find("runtime error") != std::string::npos) {
      faults << "`" << job.shown << "`: " << job.err << "\n";
    }
  }
  // qerith-cli alone reports every ".dlx" file that the checks refuse for its password. A check
  // that the job adds itself, encrypting a file into the same bytes earlier in its walk, may
  // let one through.
  if (jobs.size() == 1 && !jobs[0].window && !jobs[0].killed && !jobs[0].interrupted && !logCleared) {
    const Job& job = jobs[0];
    std::set<int> encryptedHere;  // contents of plain files the job encrypts
    for (const auto& [path, entry] : before) {
      if (entry.link || IsEncryptedName(path) || !job.scope.MayDelete(path)) continue;
      if (auto content = PlainContent(entry.digest)) encryptedHere.insert(*content);
    }
    int sure = 0, maybe = 0;
    std::string which;
    for (const auto& [path, entry] : before) {
      if (entry.link || !IsEncryptedName(path) || !job.scope.MayDelete(path) || EncryptedContent(entry.digest).empty())
        continue;
      if (Judge(checks, entry.digest, job.password) != Verdict::Mismatch) continue;
      bool mayBeChecked = false;
      for (const auto& [content, password] : EncryptedContent(entry.digest)) {
        mayBeChecked = mayBeChecked || (password == job.password && encryptedHere.count(content) != 0);
      }
      ++(mayBeChecked ? maybe : sure);
      which += "\n  " + Describe(path, entry) + (mayBeChecked ? " (unless the job checks it itself)" : "");
    }
    // Its ".age" files that it cannot open are reported and kept: under a passphrase that is not
    // the key's, every one of them as a wrong password (a damaged one may fail on its damage
    // first); with none given, or damaged, each as a file it could not convert.
    int unopened = 0;
    const bool wrongPassphrase = job.password != 0 && !OpensAge(job);
    for (const auto& [path, entry] : before) {
      if (entry.link || !IsAgeName(path) || !job.scope.MayDelete(path)) continue;
      const bool damaged = IsDamagedAge(entry.digest);
      if (!damaged && (!AgeFileContent(entry.digest) || OpensAge(job))) continue;
      ++unopened;
      if (!wrongPassphrase) continue;
      ++(damaged ? maybe : sure);
      which += "\n  " + Describe(path, entry) + (damaged ? " (unless its damage is met first)" : "");
    }
    if (unopened > 0 && job.status != 1) {
      faults << "`" << job.shown << "` left " << unopened << " age files unopened and ended with status " << job.status
             << "\n";
    }
    // Counted among the failures for ".dlx" files, among the skipped for ".age" files.
    int reported = 0;
    const std::string counted = "wrong password: ";
    for (auto at = job.out.find(counted); at != std::string::npos; at = job.out.find(counted, at + 1)) {
      reported += std::atoi(job.out.c_str() + at + counted.size());
    }
    // What it passed over as the program's own is the program's, and with no other job running
    // nothing is another job's work file.
    std::istringstream lines(job.err);
    for (std::string line; std::getline(lines, line);) {
      const std::string prefix = "qerith-cli: ";
      const auto colon = line.rfind(": ");
      if (line.rfind(prefix, 0) != 0 || colon == std::string::npos || colon < prefix.size()) continue;
      const std::string path = Relative(line.substr(prefix.size(), colon - prefix.size()));
      const std::string reason = line.substr(colon + 2);
      const bool programFolder = ParentOf(path) == kSettingsFolder || ParentOf(path) == kLogFolder;
      if (reason == "the program's own file" &&
          !(IsProgramFile(path) || (programFolder && IsTemporaryFileName(NameOf(path))))) {
        faults << "`" << job.shown << "` passed over a file of the user's as the program's own: " << path << "\n";
      }
      if (reason == "another job's work file") {
        faults << "`" << job.shown << "` running alone passed over " << path << " as another job's work file\n";
      }
    }
    if (reported < sure || reported > sure + maybe) {
      faults << "`" << job.shown << "` said \"" << job.out << "\" and\n"
             << job.err << "the checks refuse " << sure
             << (maybe > 0 ? " to " + std::to_string(sure + maybe) : std::string()) << which << "\n";
    }
  }
  auto jobThat = [&](auto condition) {
    for (const Job& job : jobs) {
      if (condition(job)) return true;
    }
    return false;
  };

  std::set<std::string> bytesAfter;  // the digests of the files after the step
  for (const auto& [path, entry] : after) {
    if (!entry.link) bytesAfter.insert(entry.digest);
  }
  for (const auto& [path, entry] : before) {
    if (IsWorkFile(path, entry)) continue;  // removed by whichever job finds it left behind
    auto now = after.find(path);
    if (now != after.end() && now->second == entry) continue;
    // Gone, or replaced: a job deleted it and then one placed a new file under the name that
    // had become free. Nothing is ever rewritten in place.
    if (now != after.end() && !jobThat([&](const Job& job) { return job.deleteSource && job.scope.MayDelete(path); })) {
      faults << "changed in place: " << Describe(path, entry) << "\n";
      continue;
    }
    if (entry.link) {
      faults << "a link was removed: " << path << "\n";
    } else if (IsAgeName(path) && !PlainContent(entry.digest)) {
      // A ".age" file goes only when a job with delete-source opened it with the key's
      // passphrase; a damaged one never.
      const bool opened = AgeFileContent(entry.digest) && jobThat([&](const Job& job) {
                            return job.deleteSource && job.scope.MayDelete(path) && OpensAge(job);
                          });
      if (!opened) faults << "an age file went without being opened with its key: " << Describe(path, entry) << "\n";
    } else if (IsEncryptedName(path) && !PlainContent(entry.digest) && !bytesAfter.count(entry.digest)) {
      // A ".dlx" file goes only when a job with delete-source restored it with its own password,
      // or while the same bytes stay under another name: where a wrong password deciphered a
      // file without checks, enciphering that file again gives the bytes of other ".dlx" files
      // of the same content, and their checks then rightly pass under that password too.
      const auto encrypted = EncryptedContent(entry.digest);
      const bool restored = jobThat([&](const Job& job) {
        if (!job.deleteSource || !job.scope.MayDelete(path)) return false;
        for (const auto& [content, password] : encrypted) {
          if (password == job.password) return true;
        }
        return false;
      });
      if (!restored) {
        faults << (now != after.end()
                       ? "replaced by " + Describe(path, now->second) + " without being restored with its password: "
                       : std::string("deleted without being restored with its password: "))
               << Describe(path, entry) << "\n";
      }
    } else if (!jobThat([&](const Job& job) { return job.deleteSource && job.scope.MayDelete(path); })) {
      faults << "deleted where no job deletes: " << Describe(path, entry) << "\n";
    }
  }

  std::vector<std::pair<std::string, std::string>> adopted;
  for (const auto& [path, entry] : after) {
    if (auto was = before.find(path); was != before.end() && was->second == entry) continue;
    if (IsWorkFile(path, entry)) {
      const bool programFolder = ParentOf(path) == kSettingsFolder || ParentOf(path) == kLogFolder;
      if (anyKilled && (programFolder || jobThat([&](const Job& job) { return job.scope.MayCreate(path); }))) {
        continue;  // the killed job's, to be removed by the next job
      }
      faults << "a work file appeared: " << path << "\n";
      continue;
    }
    if (!jobThat([&](const Job& job) { return job.scope.MayCreate(path); })) {
      faults << "appeared outside the dropped paths: " << Describe(path, entry) << "\n";
      continue;
    }
    if (entry.link) {
      faults << "a link appeared: " << path << "\n";
      continue;
    }
    const auto plain = PlainContent(entry.digest);
    if (!plain && IsAgeName(path) && LearnNewAgeFile(path, jobs, faults)) continue;
    bool known = plain.has_value();
    std::vector<int> contents;
    if (plain) contents.push_back(*plain);
    for (const auto& [content, password] : EncryptedContent(entry.digest)) {
      if (jobThat([&](const Job& job) { return job.password == password && job.scope.MayCreate(path); })) {
        known = true;
        contents.push_back(content);
      }
    }
    // Deciphering a ".dlx" file under a password that no check refuses and enciphering what came
    // out under the same password gives back its very bytes: two jobs at once do that when one
    // restores a ".dlx" file under a wrong password and the other encrypts what it restored.
    if (!known && IsEncryptedName(path)) {
      const bool encipheredBack = jobThat([&](const Job& encrypting) {
        if (!encrypting.scope.MayCreate(path)) return false;
        return jobThat([&](const Job& restoring) {
          if (restoring.password != encrypting.password ||
              (!logCleared && Judge(checks, entry.digest, restoring.password) == Verdict::Mismatch)) {
            return false;
          }
          for (const auto& [source, sourceEntry] : before) {
            if (!sourceEntry.link && IsEncryptedName(source) && sourceEntry.digest == entry.digest &&
                restoring.scope.MayDelete(source)) {
              return true;
            }
          }
          return false;
        });
      });
      if (encipheredBack) {
        known = true;
        for (const auto& [content, password] : EncryptedContent(entry.digest)) contents.push_back(content);
      }
    }
    // Only a ".dlx" file without checks is deciphered under any password; what a wrong one
    // gave is the user's file from now on. So is what a wrong password gave while two jobs ran
    // at once, if the other job enciphered it back into the very bytes of that ".dlx" file and
    // deleted it within the same step: its check then matches under this password, and the
    // program rightly gives it back.
    std::set<int> from;  // the contents of the ".dlx" files it came from
    const bool deciphered = !known && jobThat([&](const Job& job) {
      if (!job.scope.MayCreate(path)) return false;
      for (const auto& [source, sourceEntry] : before) {
        if (sourceEntry.link || !IsEncryptedName(source) || !job.scope.MayDelete(source) ||
            EncryptedContent(sourceEntry.digest).empty()) {
          continue;
        }
        if ((logCleared || Judge(checks, sourceEntry.digest, job.password) != Verdict::Mismatch) &&
            Digest(Cipher(EncryptedBytes(sourceEntry.digest), passwords_[static_cast<std::size_t>(job.password)])) ==
                entry.digest) {
          for (const auto& [content, password] : EncryptedContent(sourceEntry.digest)) from.insert(content);
          return true;
        }
      }
      return false;
    });
    contents.insert(contents.end(), from.begin(), from.end());
    if (NameOf(path).rfind(".qerith-", 0) == 0) {
      // Only a file of the user's that is merely named like a work file is ever converted.
      bool fromUserFile = false;
      for (const Item& item : items_) {
        for (int content : contents) {
          fromUserFile = fromUserFile || (item.content == content && NameOf(item.path).rfind(".qerith-", 0) == 0);
        }
      }
      if (!fromUserFile) faults << "a work file was converted as the user's: " << Describe(path, entry) << "\n";
    }
    if (known) continue;
    if (deciphered) {
      const std::string bytes = ReadBytes(root_ / path);
      adopted.push_back({path, bytes});
      deciphered_[Digest(bytes)].insert(from.begin(), from.end());
      continue;
    }
    faults << "unknown bytes appeared: " << Describe(path, entry) << "\n";
  }
  for (const auto& [path, content] : adopted) items_.push_back(Item{path, AddContent(content)});

  if (!anyKilled) {
    for (const auto& [path, entry] : after) {
      if (!IsWorkFile(path, entry)) continue;
      // What a killed process was writing over the settings file or the log stays for now
      // (FoundInSessionsTest); counted, not passed over in silence.
      if (ParentOf(path) == kSettingsFolder || ParentOf(path) == kLogFolder) {
        programFolderLeftovers_.insert(path);
        continue;
      }
      faults << "a work file stayed: " << path << "\n";
    }
  }
  std::string records;
  if (!LogIsReadable(cli_, &records)) faults << "the name log cannot be read\n";
  if (faults.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << faults.str();
}

::testing::AssertionResult World::CheckRecoverable(const Snapshot& now) {
  std::vector<const Item*> missing;
  std::set<std::string> folders;
  for (const Item& item : items_) {
    auto it = now.find(item.path);
    if (it != now.end() && !it->second.link && it->second.digest == Digest(ContentOf(item.content))) continue;
    missing.push_back(&item);
    folders.insert(ParentOf(item.path));
  }
  if (missing.empty()) return ::testing::AssertionSuccess();

  // What the outcome depends on: the items to restore, the files of their folders and the log.
  // When none of it changed since the last check, neither did the outcome.
  std::ostringstream inputs;
  for (const Item* item : missing)
    inputs << item->path << '\0' << item->content << item->nameCleared << item->nameShared << '\n';
  std::set<int> contents;
  for (const Item* item : missing) contents.insert(item->content);
  std::set<int> passwords;  // those that made a ".dlx" file of a missing content
  std::vector<std::string> encryptedPaths;
  std::vector<std::string> agePaths;  // ".age" files of missing contents
  for (const auto& [path, entry] : now) {
    if (entry.link || folders.count(ParentOf(path)) == 0 || IsWorkFile(path, entry)) continue;
    inputs << path << '\0' << entry.digest << '\n';
    if (auto age = AgeFileContent(entry.digest); age && contents.count(age->content) != 0) agePaths.push_back(path);
    if (!IsEncryptedName(path)) continue;
    encryptedPaths.push_back(path);
    for (const auto& [content, password] : EncryptedContent(entry.digest)) {
      if (contents.count(content) != 0) passwords.insert(password);
    }
  }
  for (const char* suffix : {"", ".journal", ".checks"})
    inputs << Digest(ReadBytes(root_ / kLogFolder / (kLogName + suffix)));
  if (inputs.str() == lastRecovered_) return ::testing::AssertionSuccess();

  // A copy of the folders concerned and of the name log, restored there with those passwords.
  const fs::path scratch = root_ / "scratch";
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  std::vector<std::string> encrypted;
  for (const std::string& folder : folders) fs::create_directories(scratch / folder);
  for (const auto& [path, entry] : now) {
    if (entry.link || folders.count(ParentOf(path)) == 0 || IsWorkFile(path, entry)) continue;
    fs::copy_file(root_ / path, scratch / path);
  }
  for (const std::string& path : encryptedPaths) encrypted.push_back((scratch / path).string());
  fs::create_directories(scratch / kLogFolder);
  for (const char* suffix : {"", ".journal", ".checks"}) {
    const fs::path file = root_ / kLogFolder / (kLogName + suffix);
    if (fs::exists(file))
      fs::copy_file(file, scratch / kLogFolder / (kLogName + suffix), fs::copy_options::overwrite_existing);
  }
  for (const std::string& name : {kAgeKeyName, kAgeRecipientName})
    fs::copy_file(root_ / kLogFolder / name, scratch / kLogFolder / name);
  const CliRunner restorer(scratch / "home");
  std::ostringstream faults;
  auto restoreAll = [&](bool withoutRecord) {
    if (encrypted.empty()) return;
    for (int n : passwords) {
      std::vector<std::string> arguments{"-q"};
      if (withoutRecord) arguments.push_back("--without-record");
      for (const std::string& a : PasswordArguments(n)) arguments.push_back(a);
      arguments.insert(arguments.end(), encrypted.begin(), encrypted.end());
      CliResult result = restorer.Run(arguments);
      if (result.status != 0 && result.status != 1)
        faults << "restoring ended with " << result.status << ": " << result.err << "\n";
    }
  };
  auto found = [&](const Item& item, bool anyName) {
    const std::string digest = Digest(ContentOf(item.content));
    const std::string name = NameOf(item.path);
    for (const auto& entry : fs::directory_iterator(scratch / ParentOf(item.path))) {
      if (!entry.is_regular_file()) continue;
      const std::string candidate = entry.path().filename().string();
      if ((NamedAfter(candidate, name) || anyName) && Digest(ReadBytes(entry.path())) == digest) return true;
    }
    return false;
  };
  restoreAll(false);
  // The ".age" files open with the key's passphrase, each under the name sealed inside it.
  if (!agePaths.empty()) {
    std::vector<std::string> arguments{"-q"};
    for (const std::string& a : PasswordArguments(kAgePassword)) arguments.push_back(a);
    for (const std::string& path : agePaths) arguments.push_back((scratch / path).string());
    CliResult result = restorer.Run(arguments);
    if (result.status != 0)
      faults << "opening the age files ended with " << result.status << ": " << result.err << "\n";
  }
  // Every item is judged by its name before --without-record restores anything: what that
  // writes under the ".dlx" files' own names must not pass for a name the log gave back.
  std::vector<const Item*> notByName;
  for (const Item* item : missing) {
    if (!found(*item, item->nameShared)) notByName.push_back(item);
  }
  bool withoutRecordDone = false, logClearedToo = false;
  for (const Item* item : notByName) {
    if (item->nameCleared) {
      if (!withoutRecordDone) restoreAll(true);
      withoutRecordDone = true;
      if (found(*item, true)) continue;
      // A check of another password for the same bytes refuses the item's own (the bytes were
      // made again from what a wrong password deciphered): clearing the log again clears it.
      if (!logClearedToo) {
        fs::remove(scratch / kLogFolder / kLogName, ignored);
        fs::remove(scratch / kLogFolder / (kLogName + ".checks"), ignored);
        restoreAll(true);
        logClearedToo = true;
      }
      if (found(*item, true)) {
        onlyAfterClearing_.insert(item - items_.data());
        continue;
      }
      // A wrong password without a check deciphered its ".dlx" file into a file that a later job
      // encrypted back into those very bytes and then restored as that file's, deleting the
      // ".dlx" file: the content is in that file still, enciphered twice.
      // That file may since have been encrypted under another password: its bytes then come
      // back under that one.
      bool detour = false;
      for (const auto& [path, entry] : now) {
        if (detour || entry.link || ParentOf(path) != ParentOf(item->path)) continue;
        std::vector<std::string> digests{entry.digest};
        const std::string bytes = ReadBytes(root_ / path);
        for (const Text& password : passwords_) digests.push_back(Digest(Cipher(bytes, password)));
        for (const std::string& digest : digests) {
          auto it = deciphered_.find(digest);
          detour = detour || (it != deciphered_.end() && it->second.count(item->content) != 0);
        }
      }
      if (detour) {
        onlyThroughWrongPassword_.insert(item - items_.data());
        continue;
      }
    }
    faults << "lost: " << item->path << " (content #" << item->content << ", " << ContentOf(item->content).size()
           << " bytes, digest " << Digest(ContentOf(item->content)).substr(0, 12) << ", as .dlx under each password";
    for (int n = 0; n < kPasswords; ++n) {
      faults << " " << Digest(Cipher(ContentOf(item->content), passwords_[static_cast<std::size_t>(n)])).substr(0, 12);
    }
    faults << (item->nameCleared ? ", name cleared" : "") << (item->nameShared ? ", name shared" : "") << ")\n"
           << DescribeFolder(root_ / ParentOf(item->path), "the world")
           << DescribeFolder(scratch / ParentOf(item->path), "the restored copy");
  }
  if (faults.str().empty()) {
    fs::remove_all(scratch, ignored);
    lastRecovered_ = inputs.str();
    return ::testing::AssertionSuccess();
  }
  std::string records;
  LogIsReadable(cli_, &records);
  return ::testing::AssertionFailure() << faults.str() << "  the name log's records:\n" << records;
}

}  // namespace qerith::e2e::session
