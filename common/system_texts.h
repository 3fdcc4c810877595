#pragma once
// Every text of the system's own, in one place, as UTF-8: what the windows show, the settings
// keys and values, file names and the parts of a name record. Front ends convert the shown
// texts for their toolkit; keys and file names go through SystemTextFromUtf8 before they
// meet the file system.
#include <string_view>

namespace qerith::texts {

// The main window.
inline constexpr std::string_view kWindowTitle = "Qerith 0.3x";
inline constexpr std::string_view kDeleteSourceCaption = "删除源文件";
inline constexpr std::string_view kMenuTitle = "设置";
inline constexpr std::string_view kMenuClearLog = "清理日志";
inline constexpr std::string_view kMenuSetPassword = "自设密码";
inline constexpr std::string_view kMenuShellVerb = "右键关联";
inline constexpr std::string_view kMenuHelp = "查看帮助";

// Titles that tell the state of a job.
inline constexpr std::string_view kTitleWorking = "正在处理中..... ";
inline constexpr std::string_view kTitleProgressPrefix = "当前进度: ";
inline constexpr std::string_view kTitleDone = "当前已经全部处理完毕 ";

// Message boxes, dialogs and notices.
inline constexpr std::string_view kNoticeTitle = "提示";
inline constexpr std::string_view kBusyText = "程序正在运行,请稍后继续操作";
inline constexpr std::string_view kImportantTitle = "重要提醒";
inline constexpr std::string_view kClearLogQuestion = "请确定您已恢复所有加密文件!是否继续清理";
inline constexpr std::string_view kClearLogDone = "清理完成!";
inline constexpr std::string_view kClearLogFailed = "清理失败!";
inline constexpr std::string_view kPasswordWarning = "请牢记您的密码,不会自动保存设置,或者取消使用默认密码";
inline constexpr std::string_view kPasswordDialogTitle = "密码设置";
inline constexpr std::string_view kPasswordPrompt = "请输入多位数字作为您的密码";
inline constexpr std::string_view kPasswordConfirmButton = "确认输入(&O)";
inline constexpr std::string_view kPasswordCancelButton = "取消(&C)";
inline constexpr std::string_view kPasswordSet = "设置成功,下次解密请重新输入密码!";
inline constexpr std::string_view kHelpTitle = "软件帮助";
inline constexpr std::string_view kHelpText =
    "Qerith 0.3x \r\n\r\n"
    "可以拖动 文件/文件夹 到软件窗口,从而加密 文件/文件夹(含子目录) 所有文件\r\n"
    "生成扩展名(.dlx)的加密文件.\r\n\r\n"
    "拖动加密 文件/文件夹 , 将自动复原文件,含原文件名(即你可以任意命名加密文件,从而保密)\r\n\r\n"
    "你可以自设密码,但不会保存于软件内,下次复原文件需要先定义您的加密密码.\r\n\r\n"
    "0.2x 优化速度,体验,多文件处理\r\n"
    "0.3x 加入右键菜单\r\n";
inline constexpr std::string_view kShellVerbSetOk = "设置成功";
inline constexpr std::string_view kShellVerbSetFailed = "设置失败,请用管理员运行本程序";
inline constexpr std::string_view kVersionFailurePrefix = "获取失败，请检查版本:";

// The settings file and its keys and values.
inline constexpr std::string_view kSettingsFileName = "pz.ini";
inline constexpr std::string_view kKeyProgramName = "程序名";
inline constexpr std::string_view kKeyShellVerb = "关联右键";
inline constexpr std::string_view kKeySkinNumber = "皮肤序号";
inline constexpr std::string_view kTrue = "真";
inline constexpr std::string_view kFalse = "假";

// Folders below the documents folder, and the name log's file.
inline constexpr std::string_view kVendorFolder = "tovrel";
inline constexpr std::string_view kProductFolder = "soft";
inline constexpr std::string_view kLogFolder = "Fendari";
inline constexpr std::string_view kLogFileName = "加密日志.ini";

// Encrypted files, name records and the pattern matcher.
inline constexpr std::string_view kEncryptedExtension = ".dlx";
inline constexpr std::string_view kRecordKeySeparator = "==";
// The record end marker is the same six bytes on every system (code page 936 for "分#割#"),
// so that a name log moves between the Windows and the Linux program.
inline constexpr std::string_view kRecordEndMarker = "\xB7\xD6\x23\xB8\xEE\x23";
inline constexpr std::string_view kRecordLineEnd = "\r\n";
inline constexpr std::string_view kQuoteToken = "#引号";

// The shell verb and the skin kit.
inline constexpr std::string_view kShellVerbName = "Qerith";
inline constexpr std::string_view kSkinKitFileName = "SkinH_EL.dll";

}  // namespace qerith::texts
