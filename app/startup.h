#pragma once
// The life of the program around its window: the start, the settings folder, the name log's
// place and the end.
#include "common/text.h"

namespace qerith {

// The folder of the program's own file (without a final separator) and its file name.
Text ProgramFolder();
Text ProgramFileName();

// Makes the program's folder the current folder of the process.
void EnterProgramFolder();

// Fixes SettingsDirectory and SettingsSection, writes "程序名" into this build's section and
// creates the settings folder, in this order.
void StartUp();

// Creates the folder and every missing folder above it; refusals are ignored.
void CreateFolderChain(const Text& path);

// The name log's folder below the documents folder, and the log file's path in it.
Text NameLogFolder();
Text NameLogFilePath();

// Creates the name log's folder and fixes LogFilePath.
void PrepareNameLog();

// Releases the program-wide values at the end of the program.
void OnProgramEnd();

}  // namespace qerith
