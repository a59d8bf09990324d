// Each operation opens the keys it needs and closes them before it returns.
#include "registry/driver_registry.h"

#include "registry/driver_settings.h"
#include "shell/compose_path.h"

static void WriteText(HKEY key, LPCSTR name, LPCSTR text)
{
    // The terminating NUL is counted in the size.
    RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)lstrlenA(text) + 1);
}

static LSTATUS WriteNumber(HKEY key, LPCSTR name, DWORD number)
{
    return RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&number, sizeof(number));
}

// Writes the eleven managed values from DriverSettings. TRUE when all landed.
static BOOL WriteManagedValues(HKEY key)
{
    BOOL allWritten = TRUE;
    for (int i = 0; i < PARAMETER_VALUE_COUNT; ++i) {
        const DriverValue* value = &kParameterValues[i];
        if (value->kind == VALUE_MANAGED && WriteNumber(key, value->name, *value->field) != ERROR_SUCCESS)
            allWritten = FALSE;
    }
    return allWritten;
}

// The four fixed values, for a key that is new.
static void WriteFixedValues(HKEY key)
{
    for (int i = 0; i < PARAMETER_VALUE_COUNT; ++i) {
        const DriverValue* value = &kParameterValues[i];
        if (value->kind == VALUE_NUMBER)
            WriteNumber(key, value->name, value->number);
        else if (value->kind == VALUE_TEXT)
            WriteText(key, value->name, value->text);
    }
}

// Reads the eleven managed values into DriverSettings. A value that is absent
// or not exactly four bytes long takes its default; its type is not examined.
static void ReadManagedValues(HKEY key)
{
    for (int i = 0; i < PARAMETER_VALUE_COUNT; ++i) {
        const DriverValue* value = &kParameterValues[i];
        if (value->kind != VALUE_MANAGED)
            continue;
        DWORD number = 0;
        DWORD size = sizeof(number);
        if (RegQueryValueExA(key, value->name, NULL, NULL, (LPBYTE)&number, &size) == ERROR_SUCCESS &&
            size == sizeof(number))
            *value->field = number;
        else
            *value->field = value->number;
    }
}

static HKEY CreateKey(LPCSTR path, DWORD* disposition)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                        &key, disposition) != ERROR_SUCCESS)
        return NULL;
    return key;
}

static HKEY OpenKey(LPCSTR path)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return NULL;
    return key;
}

// Deletes the listed values, then the key itself (which fails while it still
// has subkeys).
static void DeleteKeyAndValues(LPCSTR path, const LPCSTR* names, int count)
{
    HKEY key = OpenKey(path);
    if (!key)
        return;
    for (int i = 0; i < count; ++i)
        RegDeleteValueA(key, names[i]);
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
}

void RegisterDriverService(void)
{
    DWORD disposition;
    HKEY key = CreateKey(SERVICE_KEY_PATH, &disposition);
    if (!key)
        return;
    WriteText(key, "DisplayName", DRIVER_SERVICE_DISPLAY_NAME);
    WriteText(key, "Group", DRIVER_SERVICE_GROUP);
    WriteText(key, "ImagePath", DRIVER_SERVICE_IMAGE_PATH);
    WriteNumber(key, "ErrorControl", DRIVER_SERVICE_ERROR_CONTROL);
    WriteNumber(key, "Start", DRIVER_SERVICE_START);
    WriteNumber(key, "Type", DRIVER_SERVICE_TYPE);
    WriteNumber(key, "Tag", DRIVER_SERVICE_TAG);
    RegCloseKey(key);
}

void LoadOrCreateParameters(void)
{
    DWORD disposition = 0;
    HKEY key = CreateKey(PARAMETERS_KEY_PATH, &disposition);
    if (!key) {
        ApplyDefaultSettings();
    } else if (disposition == REG_CREATED_NEW_KEY) {
        ApplyDefaultSettings();
        WriteManagedValues(key);
        WriteFixedValues(key);
    } else {
        ReadManagedValues(key);
    }
    DriverSettings.CheckedPort = DriverSettings.Port;
    if (key)
        RegCloseKey(key);
}

BOOL SaveParameters(void)
{
    // Never creates the key: a removed registration stays removed.
    HKEY key = OpenKey(PARAMETERS_KEY_PATH);
    if (!key)
        return FALSE;
    BOOL written = WriteManagedValues(key);
    RegCloseKey(key);
    return written;
}

void RemoveDriverRegistration(void)
{
    static const LPCSTR kServiceValues[] = {
        "DisplayName", "ErrorControl", "Group", "ImagePath", "Start", "Tag", "Type",
    };
    LPCSTR parameterValues[PARAMETER_VALUE_COUNT];
    for (int i = 0; i < PARAMETER_VALUE_COUNT; ++i)
        parameterValues[kParameterValues[i].removalRank] = kParameterValues[i].name;
    DeleteKeyAndValues(PARAMETERS_KEY_PATH, parameterValues, PARAMETER_VALUE_COUNT);
    DeleteKeyAndValues(SERVICE_KEY_PATH, kServiceValues, sizeof(kServiceValues) / sizeof(kServiceValues[0]));

    char driverPath[PATH_BUFFER_SIZE];
    if (ComposeWindowsPath(driverPath, INSTALLED_DRIVER_SUFFIX))
        DeleteFileA(driverPath);
}

BOOL DriverIsInstalled(void)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PARAMETERS_KEY_PATH, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    RegCloseKey(key);

    char driverPath[PATH_BUFFER_SIZE];
    if (!ComposeWindowsPath(driverPath, INSTALLED_DRIVER_SUFFIX))
        return FALSE;
    DWORD attributes = GetFileAttributesA(driverPath);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
