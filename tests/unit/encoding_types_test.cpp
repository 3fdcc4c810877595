// The encodings stay apart: a file name, a name of the log and a cipher key are different types,
// and the only ways between them are the bridges of platform/encoding.h and
// platform/log_code_page.h. Each check here fails to compile once a conversion slips in.
#include <type_traits>

#include "engine/name_log.h"
#include "engine/name_log_codec.h"
#include "engine/password_check.h"
#include "engine/rc4.h"
#include "platform/encoding.h"
#include "platform/log_code_page.h"

namespace qerith {
namespace {

// No implicit way between any two of them.
static_assert(!std::is_convertible_v<Text, LogName> && !std::is_convertible_v<LogName, Text>);
static_assert(!std::is_convertible_v<Text, CipherKey> && !std::is_convertible_v<CipherKey, Text>);
static_assert(!std::is_convertible_v<Text, Utf8> && !std::is_convertible_v<Utf8, Text>);
static_assert(!std::is_convertible_v<LogName, CipherKey> && !std::is_convertible_v<CipherKey, LogName>);

// A file name recorded, or a recorded name looked up, without conversion.
static_assert(!std::is_invocable_v<decltype(&NameLog::AppendNameRecord), NameLog&, const Text&, const Text&>);
static_assert(!std::is_invocable_v<decltype(&NameLog::ChooseFormerName), const NameLog&, const Text&, const Text&>);
static_assert(!std::is_invocable_v<decltype(&NameRecord), const Text&, const Text&>);
static_assert(std::is_same_v<decltype(std::declval<NameLog>().LookUpFormerName(Text())), LogName>);
static_assert(!std::is_invocable_v<decltype(&platform::FileNameOfLogName), const Text&>);

// A password that keys the cipher, or its check, without conversion.
static_assert(!std::is_constructible_v<Rc4, const Text&>);
static_assert(!std::is_invocable_v<decltype(&Rc4Transform), const Bytes&, const Text&>);
static_assert(!std::is_invocable_v<decltype(&ComputePasswordCheck), const Text&, std::string_view, std::uint64_t>);

// A key is a secret: moved, never copied.
static_assert(!std::is_copy_constructible_v<CipherKey> && std::is_nothrow_move_constructible_v<CipherKey>);

}  // namespace
}  // namespace qerith
