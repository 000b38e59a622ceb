// The C interface of the editor's link library (libwavellib32.so): shared blocks, the
// editor's sample files and their headers. The host link binds these functions by name.
#pragma once

#include <cstddef>
#include <cstdint>

// The record that LockSampleFile returns. The host link reads the total rate, the slot
// count and the per-channel scan tables at these offsets; the rest is the library's.
struct WavelSampleRecord {
    uint32_t magic;    // 0
    int32_t file;      // 4: the file handle it belongs to
    double sftot;      // 8: total sampling rate (Hz), all channels
    int32_t slotcount; // 16: sample slots in the file, all channels
    int32_t channels;  // 20
    int32_t headsize;  // 24: offset of the first sample
    int32_t msbfirst;  // 28: 1 when the most significant byte comes first
    int32_t position;  // 32: read position, in slots
    int32_t cycle;     // 36: length of the scan cycle
    int32_t spare[3];  // 40
    uint8_t step[16];  // 52: per channel, slots between its samples (0: no such channel)
    uint8_t slot[16];  // 68: per channel, its slot within a scan cycle
};
static_assert(offsetof(WavelSampleRecord, sftot) == 8);
static_assert(offsetof(WavelSampleRecord, slotcount) == 16);
static_assert(offsetof(WavelSampleRecord, step) == 52);
static_assert(offsetof(WavelSampleRecord, slot) == 68);

extern "C" {
// Blocks that another process of the same user can reach. Handles fit 16 bits; 0 is no
// block. No copy runs past a block's end; what a block lacks is read as zeros.
using WavelAllocFn = uint16_t (*)(int32_t size);
using WavelPutFn = void (*)(uint16_t block, const void* source, int32_t count);
using WavelGetFn = void (*)(uint16_t block, void* destination, int32_t count);
using WavelFreeFn = void (*)(uint16_t block);
using WavelLockFn = void* (*)(uint16_t block);
using WavelUnlockFn = void (*)(uint16_t block);
// Not one of the 25: the size of a block in bytes (0 for no block), bound when present.
using WavelSizeFn = int32_t (*)(uint16_t block);

// Sample files: a handle (0 = none) and its record while locked.
using AllocSampleFileFn = int32_t (*)(const char* path, int32_t mode, int32_t* status);
using LockSampleFileFn = void* (*)(int32_t file);
using UnlockSampleFileFn = void (*)(int32_t file, void* record);
using FreeSampleFileFn = void (*)(int32_t file);
using SeekSampleFn = void (*)(void* record, int32_t position, int32_t mode);
using SeekTimeFn = void (*)(void* record, double seconds, int32_t mode);
using GetSampleFn = int32_t (*)(void* record);
using PutSampleFn = void (*)(void* record, int32_t value);
using PeekSampleFn = int32_t (*)(void* record, int32_t position);
using GetSampleBufferFn = int32_t (*)(void* record, int16_t* destination, int32_t count);
using PutSampleBufferFn = int32_t (*)(void* record, const int16_t* source, int32_t count);
using SampleToChannelFn = int32_t (*)(void* record, int32_t position);

// Headers: a block with the header items, released with GlobalFree.
using LoadHeaderFn = void* (*)(intptr_t file);
using LoadHeaderExtFn = void* (*)(intptr_t file, int32_t flags);
using MakeHeaderFn = void* (*)();
using SaveHeaderFn = int32_t (*)(intptr_t file, void* header);
using SaveHeaderExtFn = int32_t (*)(intptr_t file, void* header, int32_t flags);
using GetHeaderValueFn = int32_t (*)(void* header, const char* key, char* buffer, int32_t size);
using SetHeaderValueFn = int32_t (*)(void* header, const char* key, const char* value);
}

// The functions themselves, for programs that link the library directly (the stand-in
// editor). The host link binds them by name instead.
extern "C" {
uint16_t WavelAlloc(int32_t size);
void WavelPut(uint16_t block, const void* source, int32_t count);
void WavelGet(uint16_t block, void* destination, int32_t count);
void WavelFree(uint16_t block);
int32_t WavelSize(uint16_t block);
int32_t AllocSampleFile(const char* path, int32_t mode, int32_t* status);
void* LockSampleFile(int32_t file);
void UnlockSampleFile(int32_t file, void* record);
void FreeSampleFile(int32_t file);
void SeekSample(void* record, int32_t position, int32_t mode);
int32_t GetSampleBuffer(void* record, int16_t* destination, int32_t count);
void* LoadHeader(intptr_t file);
int32_t GetHeaderValue(void* header, const char* key, char* buffer, int32_t size);
}
