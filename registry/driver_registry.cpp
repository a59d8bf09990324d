// Each operation opens the keys it needs and closes them before it returns.
#include "registry/driver_registry.h"

#include "registry/driver_settings.h"
#include "shell/compose_path.h"
#include "shell/file_attributes.h"

// What a value held before the run first wrote it, its bytes as Windows
// keeps them: read and written back through the W calls, so that a string
// comes back byte for byte whatever the ANSI code page can hold of it. A
// value that cannot be kept (larger than a record, or unreadable) is never
// written: the run could not put it back.
#define RECORD_NONE 0     // nothing recorded: written as ever
#define RECORD_ABSENT 1   // deleted again by RestoreRegistration
#define RECORD_PRESENT 2  // written back, type and bytes
#define RECORD_KEPT_OUT 3  // never written

struct ValueRecord {
    DWORD state;
    DWORD type;
    DWORD size;
    // One character more than a value may hold: see RestoreKey.
    BYTE data[RECORDED_VALUE_SIZE + sizeof(WCHAR)];
};

// The longest name of the tables, with its NUL.
#define VALUE_NAME_SIZE 32

// What a key held, its values by their index in the key's table.
struct KeyRecord {
    BOOL existed;
    ValueRecord* values;
};

static BOOL s_recorded;
static ValueRecord s_serviceValues[SERVICE_VALUE_COUNT];
static ValueRecord s_parameterValues[PARAMETER_VALUE_COUNT];
static KeyRecord s_serviceRecord = {FALSE, s_serviceValues};
static KeyRecord s_parametersRecord = {FALSE, s_parameterValues};

static LSTATUS WriteText(HKEY key, LPCSTR name, LPCSTR text)
{
    // The terminating NUL is counted in the size.
    return RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)lstrlenA(text) + 1);
}

static LSTATUS WriteNumber(HKEY key, LPCSTR name, DWORD number)
{
    return RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&number, sizeof(number));
}

// A value of the tables: a managed one from its DriverSettings field, a fixed
// one from its data.
static LSTATUS WriteValue(HKEY key, const DriverValue* value)
{
    if (value->kind == VALUE_MANAGED)
        return WriteNumber(key, value->name, *value->field);
    if (value->kind == VALUE_NUMBER)
        return WriteNumber(key, value->name, value->number);
    return WriteText(key, value->name, value->text);
}

// Writes the eleven managed values from DriverSettings, except those the run
// could not record. TRUE when all it wrote landed.
static BOOL WriteManagedValues(HKEY key)
{
    BOOL allWritten = TRUE;
    for (int i = 0; i < PARAMETER_VALUE_COUNT; ++i) {
        const DriverValue* value = &kParameterValues[i];
        if (value->kind != VALUE_MANAGED || s_parameterValues[i].state == RECORD_KEPT_OUT)
            continue;
        if (WriteValue(key, value) != ERROR_SUCCESS)
            allWritten = FALSE;
    }
    return allWritten;
}

// The four fixed values, for a key that is new.
static void WriteFixedValues(HKEY key)
{
    for (int i = 0; i < PARAMETER_VALUE_COUNT; ++i) {
        if (kParameterValues[i].kind != VALUE_MANAGED)
            WriteValue(key, &kParameterValues[i]);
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

// Deletes the table's values in their order of removal, then the key itself
// (which fails while it still has subkeys).
static void DeleteKeyAndValues(LPCSTR path, const DriverValue* values, int count)
{
    HKEY key = OpenKey(path);
    if (!key)
        return;
    for (int rank = 0; rank < count; ++rank) {
        for (int i = 0; i < count; ++i) {
            if (values[i].removalRank == rank)
                RegDeleteValueA(key, values[i].name);
        }
    }
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
}

void RegisterDriverService(void)
{
    DWORD disposition;
    HKEY key = CreateKey(SERVICE_KEY_PATH, &disposition);
    if (!key)
        return;
    for (int i = 0; i < SERVICE_VALUE_COUNT; ++i) {
        const DriverValue* value = &kServiceValues[i];
        if (s_serviceValues[i].state != RECORD_KEPT_OUT)
            WriteValue(key, value);
    }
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
    DeleteKeyAndValues(PARAMETERS_KEY_PATH, kParameterValues, PARAMETER_VALUE_COUNT);
    DeleteKeyAndValues(SERVICE_KEY_PATH, kServiceValues, SERVICE_VALUE_COUNT);

    char driverPath[PATH_BUFFER_SIZE];
    if (ComposeWindowsPath(driverPath, INSTALLED_DRIVER_SUFFIX)) {
        MakeWritable(driverPath);
        DeleteFileA(driverPath);
    }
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
    return FileExists(driverPath);
}

// A name of the tables (ASCII) as the W calls take it. FALSE when it does
// not fit.
static BOOL WideName(LPCSTR name, WCHAR* wide)
{
    int i = 0;
    for (; name[i] != '\0'; ++i) {
        if (i + 1 == VALUE_NAME_SIZE)
            return FALSE;
        wide[i] = (WCHAR)(unsigned char)name[i];
    }
    wide[i] = 0;
    return TRUE;
}

// Records the key's values that the run may write over: every one of the
// table, or only the managed ones. A key that cannot be looked at counts as
// there, so that it is never deleted, and its values as kept out.
static void RecordKey(LPCSTR path, const DriverValue* values, int count, BOOL managedOnly, KeyRecord* record)
{
    HKEY key;
    LSTATUS opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
    record->existed = opened != ERROR_FILE_NOT_FOUND;
    for (int i = 0; i < count; ++i) {
        ValueRecord* value = &record->values[i];
        if (managedOnly && values[i].kind != VALUE_MANAGED)
            continue;
        value->size = RECORDED_VALUE_SIZE;
        LSTATUS status = opened;
        WCHAR name[VALUE_NAME_SIZE];
        if (!WideName(values[i].name, name))
            status = ERROR_INVALID_NAME;
        if (status == ERROR_SUCCESS)
            status = RegQueryValueExW(key, name, NULL, &value->type, value->data, &value->size);
        if (status == ERROR_SUCCESS)
            value->state = RECORD_PRESENT;
        else if (status == ERROR_FILE_NOT_FOUND)
            value->state = RECORD_ABSENT;
        else
            value->state = RECORD_KEPT_OUT;
    }
    if (opened == ERROR_SUCCESS)
        RegCloseKey(key);
}

void RecordRegistration(void)
{
    // The fixed values are written only into a key this run makes, which
    // goes whole.
    RecordKey(SERVICE_KEY_PATH, kServiceValues, SERVICE_VALUE_COUNT, FALSE, &s_serviceRecord);
    RecordKey(PARAMETERS_KEY_PATH, kParameterValues, PARAMETER_VALUE_COUNT, TRUE, &s_parametersRecord);
    s_recorded = TRUE;
}

// Puts back what RecordKey saw: a value that was there with its type and
// bytes, a value that was not is deleted; a key the run made goes whole.
static void RestoreKey(LPCSTR path, const DriverValue* values, int count, KeyRecord* record)
{
    if (!record->existed) {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
        return;
    }
    HKEY key = OpenKey(path);
    if (!key)
        return;
    for (int i = 0; i < count; ++i) {
        ValueRecord* value = &record->values[i];
        WCHAR name[VALUE_NAME_SIZE];
        if (value->state == RECORD_ABSENT) {
            RegDeleteValueA(key, values[i].name);
        } else if (value->state == RECORD_PRESENT && WideName(values[i].name, name)) {
            // A string without its NUL would gain one when the character
            // after it is NUL (RegSetValueExW takes it for a NUL left out):
            // the one after the data, whose first byte this is, is not.
            value->data[value->size] = 0xFF;
            RegSetValueExW(key, name, 0, value->type, value->data, value->size);
        }
    }
    RegCloseKey(key);
}

void RestoreRegistration(void)
{
    if (!s_recorded)
        return;
    // The Parameters key first: its parent cannot go before it.
    RestoreKey(PARAMETERS_KEY_PATH, kParameterValues, PARAMETER_VALUE_COUNT, &s_parametersRecord);
    RestoreKey(SERVICE_KEY_PATH, kServiceValues, SERVICE_VALUE_COUNT, &s_serviceRecord);
}

// Writes the values of a table that the record kept out. TRUE when each
// landed; also when there is none.
static BOOL WriteKeptOutOf(LPCSTR path, const DriverValue* values, const ValueRecord* records, int count)
{
    BOOL any = FALSE;
    for (int i = 0; i < count; ++i)
        any = any || records[i].state == RECORD_KEPT_OUT;
    if (!any)
        return TRUE;
    HKEY key = OpenKey(path);
    if (!key)
        return FALSE;
    BOOL allWritten = TRUE;
    for (int i = 0; i < count; ++i) {
        if (records[i].state == RECORD_KEPT_OUT && WriteValue(key, &values[i]) != ERROR_SUCCESS)
            allWritten = FALSE;
    }
    RegCloseKey(key);
    return allWritten;
}

BOOL WriteKeptOutValues(void)
{
    BOOL serviceWritten = WriteKeptOutOf(SERVICE_KEY_PATH, kServiceValues, s_serviceValues, SERVICE_VALUE_COUNT);
    BOOL parametersWritten =
        WriteKeptOutOf(PARAMETERS_KEY_PATH, kParameterValues, s_parameterValues, PARAMETER_VALUE_COUNT);
    return serviceWritten && parametersWritten;
}
