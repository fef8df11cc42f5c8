// Checks the program's WebView2 declarations against the fact table of the interfaces: each
// interface's identifier and base, and the vtable slot of every declared method, read from the
// compiled declarations themselves (pointers to virtual members carry their vtable offset).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "loader/webview2.h"

#ifndef ORVESSA_ABI_TABLE
#error "ORVESSA_ABI_TABLE must name webview2-abi.tsv"
#endif

namespace {

// Itanium C++ ABI (g++ on Linux and mingw alike): a pointer to a virtual member function holds
// 1 + the byte offset of its vtable entry.
template <class Member>
long slot_of(Member member) {
    // This ABI stores such a pointer as two words, the entry and a correction to `this`. An ABI
    // with another size stops the build here instead of giving wrong slot numbers.
    static_assert(sizeof(Member) == 2 * sizeof(void*));
    struct {
        uintptr_t pointer;
        ptrdiff_t adjust;
    } raw;
    std::memcpy(&raw, &member, sizeof raw);
    // The low bit marks a virtual entry; a plain member holds its function's address, taken to be
    // even. The -1 lies below every vtable slot, so such a method can't pass as a real one.
    if ((raw.pointer & 1) == 0) return -1;  // not virtual
    // On a 64-bit build the third entry is at byte 16, so the pointer holds 17 and (17 - 1) / 8
    // gives slot 2.
    return static_cast<long>((raw.pointer - 1) / sizeof(void*));
}

// The number of vtable slots of an interface: the slot a further virtual method would take.
template <class Interface>
struct VtableEnd : Interface {
    // A new virtual in a class with a single base goes right after the slots it inherits: over
    // IUnknown, which uses 0 to 2, it gets 3, and 3 is the size. The name mustn't occur in an
    // interface, or it would override that method and report its slot.
    virtual void orvessa_vtable_end() = 0;
};
template <class Interface>
long vtable_size() {
    return slot_of(&VtableEnd<Interface>::orvessa_vtable_end);
}

// The text is compared as a string with the fact table, so case, braces and dashes matter. It
// takes 38 characters and a NUL, within the 40 bytes.
std::string guid_text(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

struct Declared {
    std::string interface_name;
    std::string base;
    std::string iid;
    long first_own_slot;  // vtable size of the base
    long slot_count;      // vtable size of the interface
    // Two methods landing on one slot would leave a single entry, which the count in the
    // completeness test shows.
    std::map<long, std::string> methods;  // slot -> method name, as compiled
};

// `Base` is named by hand, and nothing here makes the compiler check that it's the real one. A
// wrong base shows up when its name and the first own slot are compared with the fact table.
// `methods` starts empty and is filled by ORV_METHOD.
template <class Interface, class Base>
Declared declared(const char* name, const char* base) {
    return {name, base, guid_text(Interface::iid), vtable_size<Base>(), vtable_size<Interface>(), {}};
}

// The `#` operator makes the texts from the very names used as types and members, so a label can't
// differ from what was measured. ORV_METHOD writes to a local map that must be called `entries`.
#define ORV_INTERFACE(I, B) declared<I, B>(#I, #B)
#define ORV_METHOD(I, M) entries[#I].methods[slot_of(&I::M)] = #M

// Every declared interface with every declared method. A method missing here is caught by the
// completeness check below (the slots between the base's end and the interface's end).
std::map<std::string, Declared> declared_interfaces() {
    std::map<std::string, Declared> entries;
    // Interfaces go in before methods: the assignment below replaces a whole entry and would wipe
    // methods recorded earlier. The second name has to be the direct base, so each later Settings
    // version names the one before it.
    for (const Declared& d : {
             ORV_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, IUnknown),
             ORV_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, IUnknown),
             ORV_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, IUnknown),
             ORV_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler, IUnknown),
             ORV_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler, IUnknown),
             ORV_INTERFACE(ICoreWebView2EnvironmentOptions, IUnknown),
             ORV_INTERFACE(ICoreWebView2Environment, IUnknown),
             ORV_INTERFACE(ICoreWebView2Controller, IUnknown),
             ORV_INTERFACE(ICoreWebView2Controller2, ICoreWebView2Controller),
             ORV_INTERFACE(ICoreWebView2, IUnknown),
             ORV_INTERFACE(ICoreWebView2Settings, IUnknown),
             ORV_INTERFACE(ICoreWebView2Settings2, ICoreWebView2Settings),
             ORV_INTERFACE(ICoreWebView2Settings3, ICoreWebView2Settings2),
             ORV_INTERFACE(ICoreWebView2Settings4, ICoreWebView2Settings3),
             ORV_INTERFACE(ICoreWebView2Settings5, ICoreWebView2Settings4),
             ORV_INTERFACE(ICoreWebView2Settings6, ICoreWebView2Settings5),
             ORV_INTERFACE(ICoreWebView2WebMessageReceivedEventArgs, IUnknown),
             ORV_INTERFACE(ICoreWebView2ProcessFailedEventHandler, IUnknown),
             ORV_INTERFACE(ICoreWebView2ProcessFailedEventArgs, IUnknown),
         }) {
        entries[d.interface_name] = d;
    }

    ORV_METHOD(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke);
    ORV_METHOD(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke);
    ORV_METHOD(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke);
    ORV_METHOD(ICoreWebView2ExecuteScriptCompletedHandler, Invoke);
    ORV_METHOD(ICoreWebView2WebMessageReceivedEventHandler, Invoke);

    // The order of these lines has no effect, since each slot is read from the compiled member.
    // What counts is the order of declaration in the header, where getter and setter take separate
    // slots.
    ORV_METHOD(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments);
    ORV_METHOD(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments);
    ORV_METHOD(ICoreWebView2EnvironmentOptions, get_Language);
    ORV_METHOD(ICoreWebView2EnvironmentOptions, put_Language);
    ORV_METHOD(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion);
    ORV_METHOD(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion);
    ORV_METHOD(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount);
    ORV_METHOD(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount);

    ORV_METHOD(ICoreWebView2Environment, CreateCoreWebView2Controller);
    ORV_METHOD(ICoreWebView2Environment, CreateWebResourceResponse);
    ORV_METHOD(ICoreWebView2Environment, get_BrowserVersionString);
    ORV_METHOD(ICoreWebView2Environment, add_NewBrowserVersionAvailable);
    ORV_METHOD(ICoreWebView2Environment, remove_NewBrowserVersionAvailable);

    // 23 methods here, in slots 3 to 25, so the two of ICoreWebView2Controller2 take 26 and 27.
    ORV_METHOD(ICoreWebView2Controller, get_IsVisible);
    ORV_METHOD(ICoreWebView2Controller, put_IsVisible);
    ORV_METHOD(ICoreWebView2Controller, get_Bounds);
    ORV_METHOD(ICoreWebView2Controller, put_Bounds);
    ORV_METHOD(ICoreWebView2Controller, get_ZoomFactor);
    ORV_METHOD(ICoreWebView2Controller, put_ZoomFactor);
    ORV_METHOD(ICoreWebView2Controller, add_ZoomFactorChanged);
    ORV_METHOD(ICoreWebView2Controller, remove_ZoomFactorChanged);
    ORV_METHOD(ICoreWebView2Controller, SetBoundsAndZoomFactor);
    ORV_METHOD(ICoreWebView2Controller, MoveFocus);
    ORV_METHOD(ICoreWebView2Controller, add_MoveFocusRequested);
    ORV_METHOD(ICoreWebView2Controller, remove_MoveFocusRequested);
    ORV_METHOD(ICoreWebView2Controller, add_GotFocus);
    ORV_METHOD(ICoreWebView2Controller, remove_GotFocus);
    ORV_METHOD(ICoreWebView2Controller, add_LostFocus);
    ORV_METHOD(ICoreWebView2Controller, remove_LostFocus);
    ORV_METHOD(ICoreWebView2Controller, add_AcceleratorKeyPressed);
    ORV_METHOD(ICoreWebView2Controller, remove_AcceleratorKeyPressed);
    ORV_METHOD(ICoreWebView2Controller, get_ParentWindow);
    ORV_METHOD(ICoreWebView2Controller, put_ParentWindow);
    ORV_METHOD(ICoreWebView2Controller, NotifyParentWindowPositionChanged);
    ORV_METHOD(ICoreWebView2Controller, Close);
    ORV_METHOD(ICoreWebView2Controller, get_CoreWebView2);
    ORV_METHOD(ICoreWebView2Controller2, get_DefaultBackgroundColor);
    ORV_METHOD(ICoreWebView2Controller2, put_DefaultBackgroundColor);

    // 35 methods, slots 3 to 37, while the fact table must have 58. Methods at the end can be left
    // out because the earlier slots keep their places. One left out in the middle would move each
    // later method down a slot, and calls would reach the wrong function.
    ORV_METHOD(ICoreWebView2, get_Settings);
    ORV_METHOD(ICoreWebView2, get_Source);
    ORV_METHOD(ICoreWebView2, Navigate);
    ORV_METHOD(ICoreWebView2, NavigateToString);
    ORV_METHOD(ICoreWebView2, add_NavigationStarting);
    ORV_METHOD(ICoreWebView2, remove_NavigationStarting);
    ORV_METHOD(ICoreWebView2, add_ContentLoading);
    ORV_METHOD(ICoreWebView2, remove_ContentLoading);
    ORV_METHOD(ICoreWebView2, add_SourceChanged);
    ORV_METHOD(ICoreWebView2, remove_SourceChanged);
    ORV_METHOD(ICoreWebView2, add_HistoryChanged);
    ORV_METHOD(ICoreWebView2, remove_HistoryChanged);
    ORV_METHOD(ICoreWebView2, add_NavigationCompleted);
    ORV_METHOD(ICoreWebView2, remove_NavigationCompleted);
    ORV_METHOD(ICoreWebView2, add_FrameNavigationStarting);
    ORV_METHOD(ICoreWebView2, remove_FrameNavigationStarting);
    ORV_METHOD(ICoreWebView2, add_FrameNavigationCompleted);
    ORV_METHOD(ICoreWebView2, remove_FrameNavigationCompleted);
    ORV_METHOD(ICoreWebView2, add_ScriptDialogOpening);
    ORV_METHOD(ICoreWebView2, remove_ScriptDialogOpening);
    ORV_METHOD(ICoreWebView2, add_PermissionRequested);
    ORV_METHOD(ICoreWebView2, remove_PermissionRequested);
    ORV_METHOD(ICoreWebView2, add_ProcessFailed);
    ORV_METHOD(ICoreWebView2, remove_ProcessFailed);
    ORV_METHOD(ICoreWebView2, AddScriptToExecuteOnDocumentCreated);
    ORV_METHOD(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated);
    ORV_METHOD(ICoreWebView2, ExecuteScript);
    ORV_METHOD(ICoreWebView2, CapturePreview);
    ORV_METHOD(ICoreWebView2, Reload);
    ORV_METHOD(ICoreWebView2, PostWebMessageAsJson);
    ORV_METHOD(ICoreWebView2, PostWebMessageAsString);
    ORV_METHOD(ICoreWebView2, add_WebMessageReceived);
    ORV_METHOD(ICoreWebView2, remove_WebMessageReceived);
    ORV_METHOD(ICoreWebView2, CallDevToolsProtocolMethod);
    ORV_METHOD(ICoreWebView2, get_BrowserProcessId);

    ORV_METHOD(ICoreWebView2Settings, get_IsScriptEnabled);
    ORV_METHOD(ICoreWebView2Settings, put_IsScriptEnabled);
    ORV_METHOD(ICoreWebView2Settings, get_IsWebMessageEnabled);
    ORV_METHOD(ICoreWebView2Settings, put_IsWebMessageEnabled);
    ORV_METHOD(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled);
    ORV_METHOD(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled);
    ORV_METHOD(ICoreWebView2Settings, get_IsStatusBarEnabled);
    ORV_METHOD(ICoreWebView2Settings, put_IsStatusBarEnabled);
    ORV_METHOD(ICoreWebView2Settings, get_AreDevToolsEnabled);
    ORV_METHOD(ICoreWebView2Settings, put_AreDevToolsEnabled);
    ORV_METHOD(ICoreWebView2Settings, get_AreDefaultContextMenusEnabled);
    ORV_METHOD(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled);
    ORV_METHOD(ICoreWebView2Settings, get_AreHostObjectsAllowed);
    ORV_METHOD(ICoreWebView2Settings, put_AreHostObjectsAllowed);
    ORV_METHOD(ICoreWebView2Settings, get_IsZoomControlEnabled);
    ORV_METHOD(ICoreWebView2Settings, put_IsZoomControlEnabled);
    ORV_METHOD(ICoreWebView2Settings, get_IsBuiltInErrorPageEnabled);
    ORV_METHOD(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled);
    // The Settings versions extend one another and the slots run on: 18 methods in the first fill
    // 3 to 20, then Settings2 has 21 and 22, Settings3 23 and 24, Settings4 25 to 28, Settings5 29
    // and 30, Settings6 31 and 32.
    ORV_METHOD(ICoreWebView2Settings2, get_UserAgent);
    ORV_METHOD(ICoreWebView2Settings2, put_UserAgent);
    ORV_METHOD(ICoreWebView2Settings3, get_AreBrowserAcceleratorKeysEnabled);
    ORV_METHOD(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled);
    ORV_METHOD(ICoreWebView2Settings4, get_IsPasswordAutosaveEnabled);
    ORV_METHOD(ICoreWebView2Settings4, put_IsPasswordAutosaveEnabled);
    ORV_METHOD(ICoreWebView2Settings4, get_IsGeneralAutofillEnabled);
    ORV_METHOD(ICoreWebView2Settings4, put_IsGeneralAutofillEnabled);
    ORV_METHOD(ICoreWebView2Settings5, get_IsPinchZoomEnabled);
    ORV_METHOD(ICoreWebView2Settings5, put_IsPinchZoomEnabled);
    ORV_METHOD(ICoreWebView2Settings6, get_IsSwipeNavigationEnabled);
    ORV_METHOD(ICoreWebView2Settings6, put_IsSwipeNavigationEnabled);

    ORV_METHOD(ICoreWebView2WebMessageReceivedEventArgs, get_Source);
    ORV_METHOD(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson);
    ORV_METHOD(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString);

    ORV_METHOD(ICoreWebView2ProcessFailedEventHandler, Invoke);
    ORV_METHOD(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind);
    return entries;
}

// The facts for one interface, gathered from one table line per method. Only its own methods
// belong here, not inherited ones, as the comparison of the first slot requires.
struct FactRow {
    std::string iid;
    std::string base;
    std::map<long, std::string> methods;
};

// Reads tab-separated lines of name, identifier, base, slot and method. A file that can't be
// opened gives an empty map, not an error, so the tests check for a missing table themselves.
std::map<std::string, FactRow> read_fact_table() {
    std::map<std::string, FactRow> table;
    std::ifstream file(ORVESSA_ABI_TABLE);
    std::string line;
    std::getline(file, line);  // header
    while (std::getline(file, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::string name, iid, base, slot, method;
        std::getline(fields, name, '\t');
        std::getline(fields, iid, '\t');
        std::getline(fields, base, '\t');
        std::getline(fields, slot, '\t');
        std::getline(fields, method, '\t');
        // A table with CRLF line ends leaves a `\r` on the last field where the stream doesn't
        // translate them, and no method name would match.
        if (!method.empty() && method.back() == '\r') method.pop_back();
        FactRow& row = table[name];
        row.iid = iid;
        row.base = base;
        // Numeric keys keep slot 10 after slot 9; the tests below take the first and last key as
        // the lowest and highest slot. `stol` throws on text that doesn't start with a number,
        // which fails the test.
        row.methods[std::stol(slot)] = method;
    }
    return table;
}

// The interfaces the host implements itself: every method of theirs must be declared.
const std::set<std::string> implemented_by_host = {
    "ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler",
    "ICoreWebView2CreateCoreWebView2ControllerCompletedHandler",
    "ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler",
    "ICoreWebView2ExecuteScriptCompletedHandler",
    "ICoreWebView2WebMessageReceivedEventHandler",
    "ICoreWebView2ProcessFailedEventHandler",
    "ICoreWebView2EnvironmentOptions",
};

TEST(WebView2Abi, FactTableIsReadable) {
    const auto table = read_fact_table();
    ASSERT_FALSE(table.empty()) << "cannot read " << ORVESSA_ABI_TABLE;
    // A known count guards against a table that opens but is cut short.
    EXPECT_EQ(table.at("ICoreWebView2").methods.size(), 58u);
}

TEST(WebView2Abi, IUnknownComesFirst) {
    // The slot numbers of the other interfaces rest on this: one derived directly from IUnknown
    // starts at slot 3.
    EXPECT_EQ(vtable_size<IUnknown>(), 3);
    // Windows' own IUnknown adds a typed QueryInterface template beside the virtual one.
    using QueryInterfaceMember = HRESULT (STDMETHODCALLTYPE IUnknown::*)(REFIID, void**);
    EXPECT_EQ(slot_of(static_cast<QueryInterfaceMember>(&IUnknown::QueryInterface)), 0);
    EXPECT_EQ(slot_of(&IUnknown::AddRef), 1);
    EXPECT_EQ(slot_of(&IUnknown::Release), 2);
    EXPECT_EQ(guid_text(orv_iid_iunknown), "{00000000-0000-0000-c000-000000000046}");
}

TEST(WebView2Abi, EveryDeclaredInterfaceMatchesTheFactTable) {
    const auto table = read_fact_table();
    ASSERT_FALSE(table.empty());
    for (const auto& [name, d] : declared_interfaces()) {
        SCOPED_TRACE(name);
        const auto found = table.find(name);
        ASSERT_NE(found, table.end()) << "not in the fact table";
        const FactRow& row = found->second;
        EXPECT_EQ(d.iid, row.iid);
        EXPECT_EQ(d.base, row.base);
        // Own methods start right after the base interface's slots.
        ASSERT_FALSE(row.methods.empty());
        // For ICoreWebView2Controller2 this compares the size of ICoreWebView2Controller, 26, with
        // the lowest slot in its row. A method missing from the base's declaration would give 25.
        EXPECT_EQ(d.first_own_slot, row.methods.begin()->first);
        // Goes from declared to fact only, so the table may list further methods that the program
        // doesn't declare.
        for (const auto& [slot, method] : d.methods) {
            SCOPED_TRACE(method);
            const auto fact = row.methods.find(slot);
            ASSERT_NE(fact, row.methods.end()) << "slot " << slot << " has no method in the fact table";
            EXPECT_EQ(method, fact->second) << "slot " << slot;
        }
    }
}

TEST(WebView2Abi, EveryDeclaredSlotIsListedAndNoneIsExtra) {
    for (const auto& [name, d] : declared_interfaces()) {
        SCOPED_TRACE(name);
        // A virtual declared in the header but not listed above makes this count too small:
        // ICoreWebView2Controller needs 26 - 3 = 23 entries.
        EXPECT_EQ(long(d.methods.size()), d.slot_count - d.first_own_slot)
            << "declared slots " << d.first_own_slot << ".." << d.slot_count - 1;
        // The count can't tell which slot lacks an entry; this names it. A method recorded outside
        // the range could also hide a gap in the count.
        for (long slot = d.first_own_slot; slot < d.slot_count; ++slot) {
            EXPECT_TRUE(d.methods.count(slot)) << "slot " << slot << " declared but not checked";
        }
    }
}

TEST(WebView2Abi, InterfacesTheHostImplementsAreComplete) {
    const auto table = read_fact_table();
    const auto declared = declared_interfaces();
    for (const std::string& name : implemented_by_host) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(declared.count(name));
        ASSERT_TRUE(table.count(name));
        // Compares both ways, so extra and missing methods both fail. Here the runtime calls into
        // the host's object: a method left out at the end would have it read past the object's
        // vtable.
        EXPECT_EQ(declared.at(name).methods, table.at(name).methods);
        // The eight methods of the options end at slot 10, so that vtable must have 11 slots. This
        // also catches a further virtual after the last listed one, which the map wouldn't show.
        EXPECT_EQ(declared.at(name).slot_count, table.at(name).methods.rbegin()->first + 1);
    }
}

TEST(WebView2Abi, ValueTypesHaveTheirWindowsLayout) {
    // These types are shared with the runtime as raw memory. With another size or field order, the
    // two sides would read and write different bytes.
    EXPECT_EQ(sizeof(EventRegistrationToken), 8u);
    EXPECT_EQ(alignof(EventRegistrationToken), 8u);
    EXPECT_EQ(sizeof(COREWEBVIEW2_COLOR), 4u);
    EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, A), 0u);
    EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, R), 1u);
    EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, G), 2u);
    EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, B), 3u);
    // The failure kinds are a 32-bit enum with the runtime's values.
    EXPECT_EQ(sizeof(COREWEBVIEW2_PROCESS_FAILED_KIND), 4u);
    // The numbers jump from 2 to 6 and then 9, so a declaration that lists just these names has to
    // give the values explicitly.
    EXPECT_EQ(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 0);
    EXPECT_EQ(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1);
    EXPECT_EQ(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, 2);
    EXPECT_EQ(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, 6);
    EXPECT_EQ(COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED, 9);
    EXPECT_EQ(sizeof(COREWEBVIEW2_MOVE_FOCUS_REASON), 4u);
    // Four 32-bit fields. With fields of type `long`, 64 bits wide on 64-bit Linux, it would be 32
    // bytes.
    EXPECT_EQ(sizeof(RECT), 16u);
    EXPECT_EQ(sizeof(GUID), 16u);
}

}  // namespace
