#pragma once
// The program's one object: the values that its whole run shares and the services made from
// them, built in one place and handed by reference to what needs them. Making it is the start
// of the program (StartUp), destroying it the end (OnProgramEnd).
#include "age/crypto_library.h"
#include "app/settings_file.h"
#include "engine/check_keys.h"
#include "common/program_values.h"
#include "text/text.h"
#include "engine/job.h"

namespace qerith {

class Program {
 public:
  // Where the program runs: the user's documents folder (ending in a separator) and the
  // program's own file. The system's, unless a test gives others.
  struct Places {
    Text documentsFolder;
    Text executablePath;
  };
  static Places SystemPlaces();

  // StartUp: fixes SettingsDirectory and SettingsSection, writes "程序名" into this build's
  // section of the settings file, and creates the settings folder, in this order.
  explicit Program(Places places = SystemPlaces());
  // OnProgramEnd: the values are cleared, the password with them.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The values that every part of the program shares, by their own names.
  const Text& SettingsDirectory() const { return settingsDirectory_; }  // ends in a separator
  const Text& SettingsSection() const { return settingsSection_; }      // this build's section
  const Text& LogFilePath() const { return jobs_.logFilePath; }         // empty until PrepareNameLog
  PasswordSlot& CurrentPassword() { return currentPassword_; }
  int SkinNumber() const { return skinNumber_; }
  void SetSkinNumber(int number) { skinNumber_ = number; }

  // The value of a key in this build's section of the settings file; empty when missing.
  Text ReadSetting(const Text& key) const { return settings_.Read(key); }
  // Stores the value under the key in this build's section.
  bool WriteSetting(const Text& key, const Text& value) const { return settings_.Write(key, value); }
  const SettingsFile& Settings() const { return settings_; }

  // The name log's folder below the documents folder, and its file there.
  Text NameLogFolder() const;
  // Creates the name log's folder and fixes LogFilePath; the strong mode's key files beside the
  // log become program files.
  void PrepareNameLog();
  // The strong mode's key files beside the name log: the protected identity, and its recipient.
  Text AgeKeyFilePath() const;
  Text AgeRecipientFilePath() const;

  // What each job of this program runs with: the name log, the password in force, the
  // program's own files. Complete once PrepareNameLog has run.
  const JobSettings& Jobs() const { return jobs_; }
  // What the jobs requested from now on do with ".age" files (on the thread that requests jobs).
  void SetAgeJobs(AgeJobSettings age) { jobs_.age = std::move(age); }

  // The cryptographic library of the age format, started with the program (Readiness() tells
  // whether it could be).
  const age::CryptoLibrary& Crypto() const { return crypto_; }

 private:
  age::CryptoLibrary crypto_;
  CheckKeys checkKeys_{crypto_};  // derived once for all the program's jobs
  Places places_;
  Text settingsDirectory_;
  Text settingsSection_;
  SettingsFile settings_;
  PasswordSlot currentPassword_;
  int skinNumber_ = 0;
  JobSettings jobs_;
};

// The folder of the program's own file (without a final separator) and its file name.
Text ProgramFolder();
Text ProgramFileName();
// Makes the program's folder the current folder of the process.
void EnterProgramFolder();

}  // namespace qerith
