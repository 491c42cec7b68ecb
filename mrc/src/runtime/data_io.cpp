// Reference-counted wrappers around the caller's positional read and write
// callbacks. The two are twins; the template keeps them in step.
#include <cstdarg>
#include <cstdio>

#include "runtime/data_message.h"
#include "runtime/memory_helpers.h"
#include "runtime/records.h"

namespace {

// The record comes zeroed, so fields not set here, such as a reader's listener, start null. The
// creator holds the first reference. A null callback returns 0 without touching *wrapper, so the
// status alone does not prove that a wrapper exists.
template <typename Wrapper, typename Callback>
long NewWrapper(Wrapper** wrapper, JPM_Memory_S* memory, Callback callback, void* param) {
    if (wrapper == nullptr || callback == nullptr) return 0;
    auto* record = mrc::AllocRecord<Wrapper>(memory);
    if (record == nullptr) {
        *wrapper = nullptr;
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    record->callback = callback;
    record->param = param;
    record->references = 1;
    *wrapper = record;
    return 0;
}

// Gives up one reference; the record is freed and *wrapper cleared only when the count reaches
// zero. While other holders remain, the caller's pointer keeps its value although its share is
// gone, so it must not be used for a second delete.
template <typename Wrapper>
long DeleteWrapper(Wrapper** wrapper, JPM_Memory_S* memory) {
    if (wrapper == nullptr || *wrapper == nullptr) return 0;
    if (--(*wrapper)->references > 0) return 0;
    return mrc::FreeAndClear(memory, wrapper);
}

// A null reference, a reference without a URL and an empty location all come out as null, because
// each getter passes null on.
const char* LocationText(const JPM_Data_Reference_S* reference) {
    return JPM_URL_Get_Location(JPM_Data_Reference_Get_URL(reference));
}

}  // namespace

long JPM_Read_Data_New(JPM_Read_Data_S** read_data, JPM_Memory_S* memory,
                       JPM_Callback_Read callback, void* param) {
    return NewWrapper(read_data, memory, callback, param);
}

long JPM_Read_Data_Delete(JPM_Read_Data_S** read_data, JPM_Memory_S* memory) {
    return DeleteWrapper(read_data, memory);
}

// Each added reference needs its own JPM_Read_Data_Delete.
long JPM_Read_Data_Add_Ref(JPM_Read_Data_S* read_data) {
    if (read_data != nullptr) ++read_data->references;
    return 0;
}

// There is one listener per wrapper, shared by all its holders: a later call replaces the earlier
// one, and a null `message` silences it.
void JPM_Read_Data_Set_Listener(JPM_Read_Data_S* read_data, JPM_Callback_Data_Message message,
                                void* param) {
    if (read_data == nullptr) return;
    read_data->message = message;
    read_data->message_param = param;
}

namespace mrc {

long TellData(JPM_Read_Data_S* readData, long status, const char* format, ...) {
    if (readData == nullptr || readData->message == nullptr) return status;
    char text[240];
    va_list args;
    va_start(args, format);
    // Text beyond 239 characters is cut and still NUL-terminated. The buffer is on the stack, so a
    // listener must copy what it wants to keep.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    readData->message(2, status, text, readData->message_param);
    return status;
}

}  // namespace mrc

// The wrapper must not be null. The callback's count is returned as it is, so a short read is for
// the caller to detect.
uint64_t JPM_Read_Data_Array(JPM_Read_Data_S* read_data, unsigned char* buffer, uint64_t offset,
                             uint64_t length, const JPM_Data_Reference_S* reference) {
    if (read_data->callback == nullptr) return 0;
    return read_data->callback(buffer, offset, length, LocationText(reference), read_data->param);
}

long JPM_Read_Data_ULong(JPM_Read_Data_S* read_data, uint32_t* value, uint64_t offset,
                         const JPM_Data_Reference_S* reference) {
    unsigned char bytes[4];
    // A short read returns 0 and leaves *value as it was. With a null `value` the four bytes are
    // still read and 4 is returned.
    if (JPM_Read_Data_Array(read_data, bytes, offset, 4, reference) != 4) return 0;
    // Big-endian: 00 00 01 2C gives 300. The casts come before the shifts because a first byte of
    // 0x80 or more, shifted by 24, would not fit an int.
    if (value != nullptr)
        *value = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                 static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    return 4;
}

long JPM_Write_Data_New(JPM_Write_Data_S** write_data, JPM_Memory_S* memory,
                        JPM_Callback_Write callback, void* param) {
    return NewWrapper(write_data, memory, callback, param);
}

long JPM_Write_Data_Delete(JPM_Write_Data_S** write_data, JPM_Memory_S* memory) {
    return DeleteWrapper(write_data, memory);
}

long JPM_Write_Data_Add_Ref(JPM_Write_Data_S* write_data) {
    if (write_data != nullptr) ++write_data->references;
    return 0;
}

uint64_t JPM_Write_Data_Array(JPM_Write_Data_S* write_data, const unsigned char* buffer,
                              uint64_t offset, uint64_t length,
                              const JPM_Data_Reference_S* reference) {
    if (write_data->callback == nullptr) return 0;
    return write_data->callback(buffer, offset, length, LocationText(reference), write_data->param);
}
