// Finding an installed WebView2 runtime and handing it the environment request. The platform's
// answers come through RuntimePlatform, so the choice of the DLL is a pure function of them.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class RegistryHive { LocalMachine, CurrentUser };
enum class RegistryView { Default, Wow32, Wow64 };

class RuntimePlatform {
public:
    // One string value read into a buffer of `buffer_units` UTF-16 units: the units written,
    // terminating NUL included (the byte count / 2), or nothing when the read fails.
    virtual std::optional<std::u16string> read_registry_string(RegistryHive hive, RegistryView view,
                                                               std::u16string_view key,
                                                               std::u16string_view value_name,
                                                               std::size_t buffer_units) = 0;
    // An absent variable is nothing; an empty one is an empty text.
    virtual std::optional<std::u16string> environment_variable(std::u16string_view name) = 0;
    // The entry names of a folder, or nothing when it cannot be listed.
    virtual std::optional<std::vector<std::u16string>> list_folder(std::u16string_view path) = 0;
    // An existing regular file (links followed; a directory does not count).
    virtual bool is_regular_file(std::u16string_view path) = 0;
    // Loads the DLL and looks up the export; nullptr when either fails. The DLL stays loaded.
    virtual void* load_export(std::u16string_view dll_path, const char* export_name) = 0;

protected:
    ~RuntimePlatform() = default;
};

// 0: the runtime was found by the search; 1: the caller named the browser folder.
enum class RuntimeKind : int32_t { Installed = 0, Folder = 1 };

struct RuntimeChoice {
    std::u16string dll_path;
    RuntimeKind kind;
};

inline constexpr std::u16string_view runtime_client_state_key =
    u"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::u16string_view runtime_registry_value = u"EBWebView";
inline constexpr std::size_t registry_buffer_units = 1024;
inline constexpr std::u16string_view programs_folder_variable = u"ProgramFiles(x86)";
inline constexpr std::u16string_view default_programs_folder = u"C:\\Program Files (x86)";
inline constexpr std::u16string_view runtime_versions_below_programs = u"Microsoft\\EdgeWebView\\Application";
inline constexpr const char* runtime_export_name = "CreateWebViewEnvironmentWithOptionsInternal";

// The DLL path below a runtime version folder (or a given browser folder).
std::u16string runtime_dll_below(std::u16string_view folder);

// The four numbers of a version folder name such as 120.0.2210.91, or nothing for any other name.
std::optional<std::array<uint32_t, 4>> parse_version_folder_name(std::u16string_view name);

// The runtime DLL to load, or nothing when none is installed.
std::optional<RuntimeChoice> choose_runtime_dll(RuntimePlatform& platform, const char16_t* browser_folder);

// The loader's entry: chooses the DLL, loads it and calls its export with (1, kind, the user data
// folder, the options, the handler). Returns the export's result or E_FAIL for the loader's own
// failures. The three pointers are passed through untouched.
int32_t create_environment_with_options(RuntimePlatform& platform, const char16_t* browser_folder,
                                        const char16_t* user_data_folder, void* environment_options,
                                        void* completion_handler);

inline constexpr int32_t loader_e_fail = int32_t(0x80004005u);
