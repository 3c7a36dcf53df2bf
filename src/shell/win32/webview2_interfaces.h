#pragma once

// Our own declarations of what the launcher uses of WebView2's binary interface: the COM
// interfaces we call or implement, their interface IDs, the few enum values we pass, and the
// loader's entry point. We do not build against the WebView2 SDK; everything here was checked
// once against its published WebView2.h, SDK 1.0.2849.39 (the NuGet package's
// build/native/include/WebView2.h): every interface ID, and every slot up to the last one we use.
// The custom-scheme pair (ICoreWebView2EnvironmentOptions4, ICoreWebView2CustomSchemeRegistration)
// was checked against Microsoft's reference pages of those interfaces instead, and the runtime
// entry point of EmbeddedBrowserWebView.dll against the reference's CreateWebViewEnvironment-
// WithOptionsInternal.
//
// What matters to the binary interface is the order of the virtual functions, not their names:
// each interface declares every slot of the published interface up to the last one we use, in
// the published order, and nothing after it. Slots we never call are declared as unused_<name>
// without parameters; on x64 there is one calling convention, so only their position counts.
// Never reorder, insert or remove a slot here; to use another method, replace its unused_ slot
// (or append the slots that follow, in order) with the published signature. No destructors
// either: a virtual one would take a slot of its own; objects go away through Release.
//
// Interface IDs are given as `Interface::iid`, since __declspec(uuid) and __uuidof are not
// dependable with mingw.

#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

#if __has_include(<eventtoken.h>)
#include <eventtoken.h>
#define VELMOR_HAVE_SYSTEM_EVENT_REGISTRATION_TOKEN 1
#endif

namespace velmor::shell::win32::webview2 {

// The cookie an add_* method hands back for the matching remove_* method. mingw's eventtoken.h
// already declares it (as a struct of one INT64); we use that one when it is there, so that the
// two never meet as different types.
#ifdef VELMOR_HAVE_SYSTEM_EVENT_REGISTRATION_TOKEN
using EventRegistrationToken = ::EventRegistrationToken;
#else
struct EventRegistrationToken {
    INT64 value;
};
#endif

// Enums travel as 32-bit integers; only the values we use are named.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : INT32 {
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
};

enum COREWEBVIEW2_PERMISSION_STATE : INT32 {
    COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
    COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
    COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
};

enum COREWEBVIEW2_MOVE_FOCUS_REASON : INT32 {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
};

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2Settings;
struct ICoreWebView2BasicAuthenticationRequestedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceResponse;

// Only ever passed as null to AddScriptToExecuteOnDocumentCreated.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;

// Handlers: implemented by us, called by the runtime.

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    static constexpr GUID iid{
        0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Environment* result) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    static constexpr GUID iid{
        0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Controller* result) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    static constexpr GUID iid{
        0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2BasicAuthenticationRequestedEventHandler : IUnknown {
    static constexpr GUID iid{
        0x58b4d6c2, 0x18d4, 0x497e, {0xb3, 0x9b, 0x9a, 0x96, 0x53, 0x3f, 0xa2, 0x78}};
    virtual HRESULT STDMETHODCALLTYPE
    Invoke(ICoreWebView2* sender, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) = 0;
};

struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
    static constexpr GUID iid{
        0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    static constexpr GUID iid{
        0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    static constexpr GUID iid{
        0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// Implemented by us and handed to the loader. Every slot is declared, with its real signature.
// The getters return strings the caller frees with CoTaskMemFree.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    static constexpr GUID iid{
        0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;      // 3
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;      // 4
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;                        // 5
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;                        // 6
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE
    get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE
    put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;  // 10
};

// Implemented by us: a scheme of the application's own, answered through web-resource requests.
// Every slot is declared, with its real signature; strings and arrays handed out are the caller's
// to free with CoTaskMemFree.
struct ICoreWebView2CustomSchemeRegistration : IUnknown {
    static constexpr GUID iid{
        0xd60ac92c, 0x37a6, 0x4b26, {0xa3, 0x9e, 0x95, 0xcf, 0xe5, 0x90, 0x47, 0xbb}};
    virtual HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* value) = 0;                       // 3
    virtual HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) = 0;                      // 4
    virtual HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) = 0;                       // 5
    virtual HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) = 0;   // 7
    virtual HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) = 0;              // 8
    virtual HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) = 0;               // 9
};

// Implemented by us beside ICoreWebView2EnvironmentOptions (the same object answers for both):
// the runtime asks for it to learn the custom schemes. Every slot is declared.
struct ICoreWebView2EnvironmentOptions4 : IUnknown {
    static constexpr GUID iid{
        0xac52d13f, 0x0d38, 0x475a, {0x9d, 0xca, 0x87, 0x65, 0x80, 0xd6, 0x79, 0x3e}};
    virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
        UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) = 0;  // 4
};

// Interfaces the runtime implements and we call. The number after a slot is its index in the
// vtable, IUnknown's three coming first.

struct ICoreWebView2Environment : IUnknown {
    static constexpr GUID iid{
        0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
        IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
        ICoreWebView2WebResourceResponse** response) = 0;  // 4
};

struct ICoreWebView2Controller : IUnknown {
    static constexpr GUID iid{
        0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
    virtual HRESULT STDMETHODCALLTYPE unused_get_IsVisible() = 0;                            // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;                     // 4
    virtual HRESULT STDMETHODCALLTYPE unused_get_Bounds() = 0;                               // 5
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;                           // 6
    virtual HRESULT STDMETHODCALLTYPE unused_get_ZoomFactor() = 0;                           // 7
    virtual HRESULT STDMETHODCALLTYPE unused_put_ZoomFactor() = 0;                           // 8
    virtual HRESULT STDMETHODCALLTYPE unused_add_ZoomFactorChanged() = 0;                    // 9
    virtual HRESULT STDMETHODCALLTYPE unused_remove_ZoomFactorChanged() = 0;                 // 10
    virtual HRESULT STDMETHODCALLTYPE unused_SetBoundsAndZoomFactor() = 0;                   // 11
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;  // 12
    virtual HRESULT STDMETHODCALLTYPE unused_add_MoveFocusRequested() = 0;                   // 13
    virtual HRESULT STDMETHODCALLTYPE unused_remove_MoveFocusRequested() = 0;                // 14
    virtual HRESULT STDMETHODCALLTYPE unused_add_GotFocus() = 0;                             // 15
    virtual HRESULT STDMETHODCALLTYPE unused_remove_GotFocus() = 0;                          // 16
    virtual HRESULT STDMETHODCALLTYPE unused_add_LostFocus() = 0;                            // 17
    virtual HRESULT STDMETHODCALLTYPE unused_remove_LostFocus() = 0;                         // 18
    virtual HRESULT STDMETHODCALLTYPE unused_add_AcceleratorKeyPressed() = 0;                // 19
    virtual HRESULT STDMETHODCALLTYPE unused_remove_AcceleratorKeyPressed() = 0;             // 20
    virtual HRESULT STDMETHODCALLTYPE unused_get_ParentWindow() = 0;                         // 21
    virtual HRESULT STDMETHODCALLTYPE unused_put_ParentWindow() = 0;                         // 22
    virtual HRESULT STDMETHODCALLTYPE unused_NotifyParentWindowPositionChanged() = 0;        // 23
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                           // 24
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;    // 25
};

struct ICoreWebView2 : IUnknown {
    static constexpr GUID iid{
        0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;                         // 4
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                           // 5
    virtual HRESULT STDMETHODCALLTYPE unused_NavigateToString() = 0;                       // 6
    virtual HRESULT STDMETHODCALLTYPE unused_add_NavigationStarting() = 0;                 // 7
    virtual HRESULT STDMETHODCALLTYPE unused_remove_NavigationStarting() = 0;              // 8
    virtual HRESULT STDMETHODCALLTYPE unused_add_ContentLoading() = 0;                     // 9
    virtual HRESULT STDMETHODCALLTYPE unused_remove_ContentLoading() = 0;                  // 10
    virtual HRESULT STDMETHODCALLTYPE unused_add_SourceChanged() = 0;                      // 11
    virtual HRESULT STDMETHODCALLTYPE unused_remove_SourceChanged() = 0;                   // 12
    virtual HRESULT STDMETHODCALLTYPE unused_add_HistoryChanged() = 0;                     // 13
    virtual HRESULT STDMETHODCALLTYPE unused_remove_HistoryChanged() = 0;                  // 14
    virtual HRESULT STDMETHODCALLTYPE unused_add_NavigationCompleted() = 0;                // 15
    virtual HRESULT STDMETHODCALLTYPE unused_remove_NavigationCompleted() = 0;             // 16
    virtual HRESULT STDMETHODCALLTYPE unused_add_FrameNavigationStarting() = 0;            // 17
    virtual HRESULT STDMETHODCALLTYPE unused_remove_FrameNavigationStarting() = 0;         // 18
    virtual HRESULT STDMETHODCALLTYPE unused_add_FrameNavigationCompleted() = 0;           // 19
    virtual HRESULT STDMETHODCALLTYPE unused_remove_FrameNavigationCompleted() = 0;        // 20
    virtual HRESULT STDMETHODCALLTYPE unused_add_ScriptDialogOpening() = 0;                // 21
    virtual HRESULT STDMETHODCALLTYPE unused_remove_ScriptDialogOpening() = 0;             // 22
    virtual HRESULT STDMETHODCALLTYPE
    add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0;                 // 23
    virtual HRESULT STDMETHODCALLTYPE unused_remove_PermissionRequested() = 0;  // 24
    virtual HRESULT STDMETHODCALLTYPE unused_add_ProcessFailed() = 0;           // 25
    virtual HRESULT STDMETHODCALLTYPE unused_remove_ProcessFailed() = 0;        // 26
    // handler may be null.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;     // 27
    virtual HRESULT STDMETHODCALLTYPE unused_RemoveScriptToExecuteOnDocumentCreated() = 0;  // 28
    virtual HRESULT STDMETHODCALLTYPE unused_ExecuteScript() = 0;                           // 29
    virtual HRESULT STDMETHODCALLTYPE unused_CapturePreview() = 0;                          // 30
    virtual HRESULT STDMETHODCALLTYPE unused_Reload() = 0;                                  // 31
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;   // 32
    virtual HRESULT STDMETHODCALLTYPE unused_PostWebMessageAsString() = 0;                  // 33
    virtual HRESULT STDMETHODCALLTYPE
    add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                           EventRegistrationToken* token) = 0;                        // 34
    virtual HRESULT STDMETHODCALLTYPE unused_remove_WebMessageReceived() = 0;         // 35
    virtual HRESULT STDMETHODCALLTYPE unused_CallDevToolsProtocolMethod() = 0;        // 36
    virtual HRESULT STDMETHODCALLTYPE unused_get_BrowserProcessId() = 0;              // 37
    virtual HRESULT STDMETHODCALLTYPE unused_get_CanGoBack() = 0;                     // 38
    virtual HRESULT STDMETHODCALLTYPE unused_get_CanGoForward() = 0;                  // 39
    virtual HRESULT STDMETHODCALLTYPE unused_GoBack() = 0;                            // 40
    virtual HRESULT STDMETHODCALLTYPE unused_GoForward() = 0;                         // 41
    virtual HRESULT STDMETHODCALLTYPE unused_GetDevToolsProtocolEventReceiver() = 0;  // 42
    virtual HRESULT STDMETHODCALLTYPE unused_Stop() = 0;                              // 43
    virtual HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;                               // 44
    virtual HRESULT STDMETHODCALLTYPE unused_remove_NewWindowRequested() = 0;                // 45
    virtual HRESULT STDMETHODCALLTYPE unused_add_DocumentTitleChanged() = 0;                 // 46
    virtual HRESULT STDMETHODCALLTYPE unused_remove_DocumentTitleChanged() = 0;              // 47
    virtual HRESULT STDMETHODCALLTYPE unused_get_DocumentTitle() = 0;                        // 48
    virtual HRESULT STDMETHODCALLTYPE unused_AddHostObjectToScript() = 0;                    // 49
    virtual HRESULT STDMETHODCALLTYPE unused_RemoveHostObjectFromScript() = 0;               // 50
    virtual HRESULT STDMETHODCALLTYPE unused_OpenDevToolsWindow() = 0;                       // 51
    virtual HRESULT STDMETHODCALLTYPE unused_add_ContainsFullScreenElementChanged() = 0;     // 52
    virtual HRESULT STDMETHODCALLTYPE unused_remove_ContainsFullScreenElementChanged() = 0;  // 53
    virtual HRESULT STDMETHODCALLTYPE unused_get_ContainsFullScreenElement() = 0;            // 54
    virtual HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0;                 // 55
    virtual HRESULT STDMETHODCALLTYPE unused_remove_WebResourceRequested() = 0;  // 56
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;          // 57
    virtual HRESULT STDMETHODCALLTYPE unused_RemoveWebResourceRequestedFilter() = 0;  // 58
    virtual HRESULT STDMETHODCALLTYPE unused_add_WindowCloseRequested() = 0;          // 59
    virtual HRESULT STDMETHODCALLTYPE unused_remove_WindowCloseRequested() = 0;       // 60
};

// ICoreWebView2_2 to ICoreWebView2_9 add only slots we never call: they are declared here in
// their published order, each interface's group in turn, as the one interface ICoreWebView2_10
// derives from. (Checked against the runtime's type library as published for ICoreWebView2_10,
// whose add_BasicAuthenticationRequested is the 98th slot, counting from 1.)
struct ICoreWebView2_10 : ICoreWebView2 {
    static constexpr GUID iid{
        0xb1690564, 0x6f5a, 0x4983, {0x8e, 0x48, 0x31, 0xd1, 0x14, 0x3f, 0xec, 0xdb}};
    // ICoreWebView2_2
    virtual HRESULT STDMETHODCALLTYPE unused_add_WebResourceResponseReceived() = 0;     // 61
    virtual HRESULT STDMETHODCALLTYPE unused_remove_WebResourceResponseReceived() = 0;  // 62
    virtual HRESULT STDMETHODCALLTYPE unused_NavigateWithWebResourceRequest() = 0;      // 63
    virtual HRESULT STDMETHODCALLTYPE unused_add_DOMContentLoaded() = 0;                // 64
    virtual HRESULT STDMETHODCALLTYPE unused_remove_DOMContentLoaded() = 0;             // 65
    virtual HRESULT STDMETHODCALLTYPE unused_get_CookieManager() = 0;                   // 66
    virtual HRESULT STDMETHODCALLTYPE unused_get_Environment() = 0;                     // 67
    // ICoreWebView2_3
    virtual HRESULT STDMETHODCALLTYPE unused_TrySuspend() = 0;                           // 68
    virtual HRESULT STDMETHODCALLTYPE unused_Resume() = 0;                               // 69
    virtual HRESULT STDMETHODCALLTYPE unused_get_IsSuspended() = 0;                      // 70
    virtual HRESULT STDMETHODCALLTYPE unused_SetVirtualHostNameToFolderMapping() = 0;    // 71
    virtual HRESULT STDMETHODCALLTYPE unused_ClearVirtualHostNameToFolderMapping() = 0;  // 72
    // ICoreWebView2_4
    virtual HRESULT STDMETHODCALLTYPE unused_add_FrameCreated() = 0;         // 73
    virtual HRESULT STDMETHODCALLTYPE unused_remove_FrameCreated() = 0;      // 74
    virtual HRESULT STDMETHODCALLTYPE unused_add_DownloadStarting() = 0;     // 75
    virtual HRESULT STDMETHODCALLTYPE unused_remove_DownloadStarting() = 0;  // 76
    // ICoreWebView2_5
    virtual HRESULT STDMETHODCALLTYPE unused_add_ClientCertificateRequested() = 0;     // 77
    virtual HRESULT STDMETHODCALLTYPE unused_remove_ClientCertificateRequested() = 0;  // 78
    // ICoreWebView2_6
    virtual HRESULT STDMETHODCALLTYPE unused_OpenTaskManagerWindow() = 0;  // 79
    // ICoreWebView2_7
    virtual HRESULT STDMETHODCALLTYPE unused_PrintToPdf() = 0;  // 80
    // ICoreWebView2_8
    virtual HRESULT STDMETHODCALLTYPE unused_add_IsMutedChanged() = 0;                    // 81
    virtual HRESULT STDMETHODCALLTYPE unused_remove_IsMutedChanged() = 0;                 // 82
    virtual HRESULT STDMETHODCALLTYPE unused_get_IsMuted() = 0;                           // 83
    virtual HRESULT STDMETHODCALLTYPE unused_put_IsMuted() = 0;                           // 84
    virtual HRESULT STDMETHODCALLTYPE unused_add_IsDocumentPlayingAudioChanged() = 0;     // 85
    virtual HRESULT STDMETHODCALLTYPE unused_remove_IsDocumentPlayingAudioChanged() = 0;  // 86
    virtual HRESULT STDMETHODCALLTYPE unused_get_IsDocumentPlayingAudio() = 0;            // 87
    // ICoreWebView2_9
    virtual HRESULT STDMETHODCALLTYPE unused_add_IsDefaultDownloadDialogOpenChanged() = 0;     // 88
    virtual HRESULT STDMETHODCALLTYPE unused_remove_IsDefaultDownloadDialogOpenChanged() = 0;  // 89
    virtual HRESULT STDMETHODCALLTYPE unused_get_IsDefaultDownloadDialogOpen() = 0;            // 90
    virtual HRESULT STDMETHODCALLTYPE unused_OpenDefaultDownloadDialog() = 0;                  // 91
    virtual HRESULT STDMETHODCALLTYPE unused_CloseDefaultDownloadDialog() = 0;                 // 92
    virtual HRESULT STDMETHODCALLTYPE unused_get_DefaultDownloadDialogCornerAlignment() = 0;   // 93
    virtual HRESULT STDMETHODCALLTYPE unused_put_DefaultDownloadDialogCornerAlignment() = 0;   // 94
    virtual HRESULT STDMETHODCALLTYPE unused_get_DefaultDownloadDialogMargin() = 0;            // 95
    virtual HRESULT STDMETHODCALLTYPE unused_put_DefaultDownloadDialogMargin() = 0;            // 96
    // ICoreWebView2_10
    virtual HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(
        ICoreWebView2BasicAuthenticationRequestedEventHandler* eventHandler,
        EventRegistrationToken* token) = 0;  // 97
};

// Note the published order: dev tools come before context menus.
struct ICoreWebView2Settings : IUnknown {
    static constexpr GUID iid{
        0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
    virtual HRESULT STDMETHODCALLTYPE unused_get_IsScriptEnabled() = 0;                       // 3
    virtual HRESULT STDMETHODCALLTYPE unused_put_IsScriptEnabled() = 0;                       // 4
    virtual HRESULT STDMETHODCALLTYPE unused_get_IsWebMessageEnabled() = 0;                   // 5
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE unused_get_AreDefaultScriptDialogsEnabled() = 0;        // 7
    virtual HRESULT STDMETHODCALLTYPE unused_put_AreDefaultScriptDialogsEnabled() = 0;        // 8
    virtual HRESULT STDMETHODCALLTYPE unused_get_IsStatusBarEnabled() = 0;                    // 9
    virtual HRESULT STDMETHODCALLTYPE unused_put_IsStatusBarEnabled() = 0;                    // 10
    virtual HRESULT STDMETHODCALLTYPE unused_get_AreDevToolsEnabled() = 0;                    // 11
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;    // 12
    virtual HRESULT STDMETHODCALLTYPE unused_get_AreDefaultContextMenusEnabled() = 0;         // 13
    virtual HRESULT STDMETHODCALLTYPE unused_put_AreDefaultContextMenusEnabled() = 0;         // 14
    virtual HRESULT STDMETHODCALLTYPE unused_get_AreHostObjectsAllowed() = 0;                 // 15
    virtual HRESULT STDMETHODCALLTYPE unused_put_AreHostObjectsAllowed() = 0;                 // 16
    virtual HRESULT STDMETHODCALLTYPE unused_get_IsZoomControlEnabled() = 0;                  // 17
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;             // 18
};

// Event arguments.

// The user name and password the launcher answers a server's question with.
struct ICoreWebView2BasicAuthenticationResponse : IUnknown {
    static constexpr GUID iid{
        0x07023f7d, 0x2d77, 0x4d67, {0x90, 0x40, 0x6e, 0x7d, 0x42, 0x8c, 0x6a, 0x40}};
    virtual HRESULT STDMETHODCALLTYPE unused_get_UserName() = 0;           // 3
    virtual HRESULT STDMETHODCALLTYPE put_UserName(LPCWSTR userName) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE unused_get_Password() = 0;           // 5
    virtual HRESULT STDMETHODCALLTYPE put_Password(LPCWSTR password) = 0;  // 6
};

// For a proxy's question, the URI is the proxy server's.
struct ICoreWebView2BasicAuthenticationRequestedEventArgs : IUnknown {
    static constexpr GUID iid{
        0xef05516f, 0xd897, 0x4f9e, {0xb6, 0x72, 0xd8, 0xe2, 0x30, 0x7a, 0x3f, 0xb0}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE unused_get_Challenge() = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE
    get_Response(ICoreWebView2BasicAuthenticationResponse** response) = 0;  // 5
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    static constexpr GUID iid{
        0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;       // 3
    virtual HRESULT STDMETHODCALLTYPE unused_put_NewWindow() = 0;     // 4
    virtual HRESULT STDMETHODCALLTYPE unused_get_NewWindow() = 0;     // 5
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;  // 6
};

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
    static constexpr GUID iid{
        0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}};
    virtual HRESULT STDMETHODCALLTYPE unused_get_Uri() = 0;                                // 3
    virtual HRESULT STDMETHODCALLTYPE unused_get_PermissionKind() = 0;                     // 4
    virtual HRESULT STDMETHODCALLTYPE unused_get_IsUserInitiated() = 0;                    // 5
    virtual HRESULT STDMETHODCALLTYPE unused_get_State() = 0;                              // 6
    virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;  // 7
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    static constexpr GUID iid{
        0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) = 0;      // 3
    virtual HRESULT STDMETHODCALLTYPE unused_get_WebMessageAsJson() = 0;  // 4
    // Fails (E_INVALIDARG) when the page posted something other than a string.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) = 0;  // 5
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    static constexpr GUID iid{
        0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
    virtual HRESULT STDMETHODCALLTYPE
    get_Request(ICoreWebView2WebResourceRequest** request) = 0;   // 3
    virtual HRESULT STDMETHODCALLTYPE unused_get_Response() = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE
    put_Response(ICoreWebView2WebResourceResponse* response) = 0;  // 5
};

struct ICoreWebView2WebResourceRequest : IUnknown {
    static constexpr GUID iid{
        0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;        // 3
    virtual HRESULT STDMETHODCALLTYPE unused_put_Uri() = 0;            // 4
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;  // 5
};

// Made by ICoreWebView2Environment::CreateWebResourceResponse and handed back through
// ICoreWebView2WebResourceRequestedEventArgs::put_Response; we call none of its own methods.
struct ICoreWebView2WebResourceResponse : IUnknown {
    static constexpr GUID iid{
        0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
};

// The type of WebView2Loader.dll's export CreateCoreWebView2EnvironmentWithOptions, for
// GetProcAddress.
using CreateEnvironmentWithOptions =
    HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                             ICoreWebView2EnvironmentOptions* environmentOptions,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The type of the installed runtime's EmbeddedBrowserWebView.dll export
// CreateWebViewEnvironmentWithOptionsInternal, which the loader calls: whether to hand the
// creation to a runtime already running on the same user data folder, the kind of runtime (0, an
// installed one), the user data folder, the options, and the handler.
using CreateEnvironmentInternal = HRESULT(STDAPICALLTYPE*)(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace velmor::shell::win32::webview2
