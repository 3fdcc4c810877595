#pragma once
// Every text of the system's own, in one place, as UTF-8: what the windows show, the settings
// keys and values, file names and the parts of a name record. Front ends convert the shown
// texts for their toolkit; keys and file names go through SystemTextFromUtf8 before they
// meet the file system. The parts of a name record and the extension are bytes, the same in
// every encoding.
#include <string_view>

#include "text/text.h"

namespace qerith::texts {

// The main window.
inline constexpr Utf8View kWindowTitle = u8"Qerith 0.3x";
inline constexpr Utf8View kDeleteSourceCaption = u8"删除源文件";
inline constexpr Utf8View kMenuTitle = u8"设置";
inline constexpr Utf8View kMenuClearLog = u8"清理日志";
inline constexpr Utf8View kMenuSetPassword = u8"自设密码";
inline constexpr Utf8View kMenuShellVerb = u8"右键关联";
inline constexpr Utf8View kMenuStrongMode = u8"强加密";
inline constexpr Utf8View kMenuHelp = u8"查看帮助";
inline constexpr Utf8View kMenuStop = u8"停止";

// Titles that tell the state of a job.
inline constexpr Utf8View kTitleWorking = u8"正在处理中..... ";
inline constexpr Utf8View kTitleProgressPrefix = u8"当前进度: ";
inline constexpr Utf8View kTitleDone = u8"当前已经全部处理完毕 ";
inline constexpr Utf8View kTitleDoneWithFilesAmiss = u8"当前处理完毕,部分文件未能正常处理 ";
inline constexpr Utf8View kTitleStopped = u8"当前处理已经停止 ";

// Message boxes, dialogs and notices.
inline constexpr Utf8View kNoticeTitle = u8"提示";
inline constexpr Utf8View kBusyText = u8"程序正在运行,请稍后继续操作";
inline constexpr Utf8View kImportantTitle = u8"重要提醒";
inline constexpr Utf8View kClearLogQuestion = u8"请确定您已恢复所有加密文件!是否继续清理";
inline constexpr Utf8View kClearLogDone = u8"清理完成!";
// Closing the window while paths that other programs handed over wait for their job.
inline constexpr Utf8View kCloseWithWaitingPathsQuestion = u8"还有文件正在等待处理,关闭窗口将放弃这些文件!是否继续关闭";
inline constexpr Utf8View kClearLogFailed = u8"清理失败!";
inline constexpr Utf8View kPasswordWarning = u8"请牢记您的密码,不会自动保存设置,或者取消使用默认密码";
inline constexpr Utf8View kPasswordDialogTitle = u8"密码设置";
inline constexpr Utf8View kPasswordPrompt = u8"请输入多位数字作为您的密码";
inline constexpr Utf8View kPasswordConfirmButton = u8"确认输入(&O)";
inline constexpr Utf8View kPasswordCancelButton = u8"取消(&C)";
inline constexpr Utf8View kPasswordSet = u8"设置成功,下次解密请重新输入密码!";
inline constexpr Utf8View kHelpTitle = u8"软件帮助";
// The help text: kHelpText, then kHelpNameLog, the name log's path and kHelpNameLogEnd, then
// kHelpVersions (all with CR LF line ends).
inline constexpr Utf8View kHelpText =
    u8"Qerith 0.3x \r\n\r\n"
    u8"可以拖动 文件/文件夹 到软件窗口,从而加密 文件/文件夹(含子目录) 所有文件\r\n"
    u8"生成扩展名(.dlx)的加密文件.\r\n\r\n"
    u8"拖动加密 文件/文件夹 , 将自动复原文件,含原文件名(即你可以任意命名加密文件,从而保密)\r\n\r\n"
    u8"你可以自设密码,但不会保存于软件内,下次复原文件需要先定义您的加密密码.\r\n"
    u8"未自设密码时使用软件内置的默认密码:每一份本软件的默认密码都相同,任何人都能用它复原文件,"
    u8"要保密请自设密码.\r\n\r\n"
    u8"勾选\"删除源文件\"时,每个文件加密或复原成功后删除原来的文件;不勾选则都保留.\r\n"
    u8"处理时,右键菜单中的\"停止\"可中止处理:已完成的文件保留结果,其余文件保持原样.\r\n"
    u8"按 Esc 键或关闭窗口即退出软件,正在进行的处理会先停止.\r\n"
    u8"处理结束时若有文件未能正常处理,将显示\"处理报告\",列出每个文件和原因.\r\n"
    u8"\"右键关联\"在文件管理器的右键菜单中加入本软件.\r\n\r\n";
inline constexpr Utf8View kHelpNameLog =
    u8"加密文件的原文件名记录在下面的日志文件中,复原时需要它,请妥善保留(可备份):\r\n";
inline constexpr Utf8View kHelpNameLogEnd = u8"\r\n\"清理日志\"会删除它,之后加密文件将无法恢复原文件名.\r\n\r\n";
// The strong mode, after kHelpNameLogEnd: kHelpStrongMode, the key file's path, kHelpStrongModeEnd.
inline constexpr Utf8View kHelpStrongMode =
    u8"勾选\"强加密\"后,拖入的普通文件加密为标准 age 格式的\"原文件名.age\"(原文件名加密保存在文件内,"
    u8"不写入日志),可用任何 age 工具打开.加密只需公钥,无需输入密码;"
    u8"拖入的 .age 文件总是被解密,拖入的 .dlx 文件总是按原方式复原,与是否勾选无关.\r\n"
    u8"第一次勾选时生成强加密密钥,需输入两次密钥的密码;每次运行软件,第一次解密 .age 文件时输入一次.\r\n"
    u8"密钥文件:\r\n";
inline constexpr Utf8View kHelpStrongModeEnd =
    u8"\r\n丢失密钥文件或忘记其密码,所有 .age 文件都将无法解密:请将密钥文件的副本与加密文件一同保存.\r\n\r\n";
inline constexpr Utf8View kHelpVersions =
    u8"0.2x 优化速度,体验,多文件处理\r\n"
    u8"0.3x 加入右键菜单\r\n";
inline constexpr Utf8View kShellVerbSetOk = u8"设置成功";
// The strong mode's key: made the first time the mode is turned on, its passphrase asked once
// per run when ".age" files are decrypted.
inline constexpr Utf8View kAgeKeyDialogTitle = u8"强加密密钥";
inline constexpr Utf8View kAgeKeyNewPrompt = u8"请设置强加密密钥的密码";
inline constexpr Utf8View kAgeKeyAgainPrompt = u8"请再次输入强加密密钥的密码";
inline constexpr Utf8View kAgeKeyPrompt = u8"请输入强加密密钥的密码";
inline constexpr Utf8View kAgeKeyEmpty = u8"密码不能为空,强加密未开启";
inline constexpr Utf8View kAgeKeyDiffer = u8"两次输入的密码不一致,强加密未开启";
inline constexpr Utf8View kAgeKeyNotMade = u8"无法生成强加密密钥,强加密未开启:";
inline constexpr Utf8View kAgeKeyUnusable = u8"无法读取强加密公钥,强加密未开启:";
// kAgeKeyMade, the key file's path, kAgeKeyMadeEnd.
inline constexpr Utf8View kAgeKeyMade = u8"已生成强加密密钥,密钥文件:\r\n";
inline constexpr Utf8View kAgeKeyMadeEnd =
    u8"\r\n丢失此文件或忘记其密码,所有 .age 文件都将无法解密:请将此文件的副本与加密文件一同保存.";
inline constexpr Utf8View kShellVerbSetFailed = u8"设置失败,请用管理员运行本程序";
inline constexpr Utf8View kShellVerbFailedPrefix = u8"设置失败,";
// Before what failed, where the entries of some file managers were written all the same.
inline constexpr Utf8View kShellVerbPartlyPrefix = u8"部分设置失败(其余已设置):\r\n";
// What a file manager's entry could not do, after its file's path.
inline constexpr Utf8View kEntryNoHome = u8"找不到用户主目录";
inline constexpr Utf8View kEntryBadProgramPath = u8"程序路径无法用于右键菜单";
inline constexpr Utf8View kEntryFolderNotMade = u8"无法创建文件夹";
inline constexpr Utf8View kEntryNotOurs = u8"已有同名的其他文件,未作修改";
inline constexpr Utf8View kEntryNotUnderstood = u8"文件内容无法识别,未作修改";
inline constexpr Utf8View kEntryNotRead = u8"无法读取";
inline constexpr Utf8View kEntryNotWritten = u8"无法写入";
inline constexpr Utf8View kEntryNotRemoved = u8"无法删除";
inline constexpr Utf8View kEntryPathHasPercent = u8"路径中含有“%”,该文件管理器无法使用";
inline constexpr Utf8View kEntryPathNotUtf8 = u8"路径不是 UTF-8 编码,该文件管理器无法使用";

// The report at the end of a job that did not convert every file cleanly: the counts per
// reason, then the first files with their reason, then how many more there were.
inline constexpr Utf8View kReportTitle = u8"处理报告";
inline constexpr Utf8View kReportIntro = u8"部分文件未能正常处理:";
inline constexpr Utf8View kReportCountSuffix = u8" 个";
inline constexpr Utf8View kReportFirstFiles = u8"其中:";
inline constexpr Utf8View kReportMorePrefix = u8"另有 ";
inline constexpr Utf8View kReportMoreSuffix = u8" 个文件未列出";
// The reasons, as the report names them.
inline constexpr Utf8View kReasonMissing = u8"文件不存在";
inline constexpr Utf8View kReasonUnreadable = u8"无法读取文件";
inline constexpr Utf8View kReasonChangedWhileReading = u8"文件在读取时被修改";
inline constexpr Utf8View kReasonNoNameRecord = u8"日志中没有文件名记录";
inline constexpr Utf8View kReasonUnusableName = u8"记录的文件名无法使用";
inline constexpr Utf8View kReasonOutputNotWritten = u8"无法写入目标文件";
inline constexpr Utf8View kReasonRecordNotSaved = u8"文件名记录未能保存,源文件已保留";
inline constexpr Utf8View kReasonOutputNotDurable = u8"目标文件未能保存,源文件已保留";
inline constexpr Utf8View kReasonSourceKeptChanged = u8"源文件已被修改,已保留";
inline constexpr Utf8View kReasonSourceKeptNameUnsafe = u8"文件名无法完整记录,源文件已保留";
inline constexpr Utf8View kReasonSourceNotDeleted = u8"源文件无法删除";
inline constexpr Utf8View kReasonFolderNotRead = u8"无法读取文件夹";
inline constexpr Utf8View kReasonProgramFile = u8"本程序自己的文件,已跳过";
inline constexpr Utf8View kReasonLinkNotFollowed = u8"链接,已跳过";
inline constexpr Utf8View kReasonWorkFileOfOtherJob = u8"另一个任务正在写入的文件,已跳过";
inline constexpr Utf8View kReasonWrongPassword = u8"密码错误";
inline constexpr Utf8View kReasonSourceKeptInUse = u8"源文件正被其他程序使用,已保留";
inline constexpr Utf8View kReasonSourceKeptReliedUpon = u8"源文件仍被其他任务使用,已保留";
inline constexpr Utf8View kReasonSourceKeptNoRecord = u8"没有文件名记录,已按当前名称复原,加密文件已保留";
inline constexpr Utf8View kReasonAgeWrongKey = u8"强加密文件不属于本密钥,已保留";
inline constexpr Utf8View kReasonAgeDamaged = u8"强加密文件已损坏,已保留";
inline constexpr Utf8View kReasonAgeTruncated = u8"强加密文件不完整,已保留";
inline constexpr Utf8View kReasonAgeUnknownVersion = u8"强加密文件的版本过新,已保留";
inline constexpr Utf8View kReasonAgeKeyUnavailable = u8"没有可用的强加密密钥,已保留";
inline constexpr Utf8View kReasonAgeKeyRefused = u8"强加密密钥的密码错误,未处理任何文件";
inline constexpr Utf8View kReasonAgeKeyNotUnlocked = u8"未输入强加密密钥的密码,未处理任何文件";
inline constexpr Utf8View kReasonPasswordNotVerified = u8"无法验证密码,若密码错误则复原的内容无效,加密文件已保留";
inline constexpr Utf8View kReasonProgramFolderBlocked =
    u8"此文件占用了本程序文件夹的位置,未处理任何文件,请移走或改名后重试";
inline constexpr Utf8View kReasonSourceKeptCheckRefuses =
    u8"加密结果与其他密码加密的文件相同,密码校验不认此密码,源文件已保留";
inline constexpr Utf8View kReasonSourceKeptCheckIgnored = u8"未按密码校验解密,加密文件已保留";
inline constexpr Utf8View kReasonOther = u8"未能处理";
// After the files, when a password check refused some: where the checks are kept, and what
// deleting them does.
inline constexpr Utf8View kReportChecksFile = u8"密码校验记录保存在:";
inline constexpr Utf8View kReportChecksFileHint =
    u8"如确认密码无误,可删除此文件后重试(只删除校验记录,文件名记录不受影响)";

inline constexpr Utf8View kVersionFailurePrefix = u8"获取失败，请检查版本:";

// The settings file and its keys and values.
inline constexpr Utf8View kSettingsFileName = u8"pz.ini";
inline constexpr Utf8View kKeyProgramName = u8"程序名";
inline constexpr Utf8View kKeyShellVerb = u8"关联右键";
inline constexpr Utf8View kKeySkinNumber = u8"皮肤序号";
inline constexpr Utf8View kKeyStrongMode = u8"强加密";
inline constexpr Utf8View kTrue = u8"真";
inline constexpr Utf8View kFalse = u8"假";

// Folders below the documents folder, and the name log's file.
inline constexpr Utf8View kVendorFolder = u8"tovrel";
inline constexpr Utf8View kProductFolder = u8"soft";
inline constexpr Utf8View kLogFolder = u8"Fendari";
inline constexpr Utf8View kLogFileName = u8"加密日志.ini";
// The strong mode's key beside the name log: the identity, protected by its passphrase, and the
// recipient that encrypting needs.
inline constexpr Utf8View kAgeKeyFileName = u8"强加密密钥.age";
inline constexpr Utf8View kAgeRecipientFileName = u8"强加密公钥.txt";

// Encrypted files, name records and the pattern matcher.
inline constexpr std::string_view kEncryptedExtension = ".dlx";
inline constexpr std::string_view kAgeExtension = ".age";
inline constexpr std::string_view kRecordKeySeparator = "==";
// The record end marker is the same six bytes on every system (code page 936 for "分#割#"),
// so that a name log moves between the Windows and the Linux program.
inline constexpr std::string_view kRecordEndMarker = "\xB7\xD6\x23\xB8\xEE\x23";
inline constexpr std::string_view kRecordLineEnd = "\r\n";
inline constexpr Utf8View kQuoteToken = u8"#引号";

// The shell verb and the skin kit.
inline constexpr Utf8View kShellVerbName = u8"Qerith";
inline constexpr Utf8View kSkinKitFileName = u8"SkinH_EL.dll";

}  // namespace qerith::texts
