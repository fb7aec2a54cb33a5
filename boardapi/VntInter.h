// VntInter: the board interface library. Clients load it at run time
// (LoadLibraryA("VNTINTER.DLL")), call vntdll_status, and reach every board
// procedure by its plain name. These declarations give each export's exact
// signature: values are 32-bit words (LONG), addresses are pointers.
//
// Results follow the board's conventions: setters return the device call's
// success flag; getters return the word the driver wrote (0 on failure); the
// in-out procedures return their first argument overwritten by the driver, or
// unchanged when the request failed. Because an unchanged argument cannot be
// told from an answer, every board procedure also leaves its outcome in the
// calling thread's last error: ERROR_SUCCESS when the driver accepted the
// request, ERROR_DEVICE_NOT_CONNECTED without an open device, ERROR_GEN_FAILURE
// when the driver refused it. Read it with GetLastError() right after the call.
#pragma once

#include "platform/win/types.h"

#if defined(VNTINTER_BUILDING)
#define VNTINTER_API extern "C" __attribute__((visibility("default")))
#else
#define VNTINTER_API extern "C"
#endif

// Library machinery.
VNTINTER_API LONG vntdll_status();
VNTINTER_API LONG open_vxd();
VNTINTER_API LONG close_vxd();
VNTINTER_API LONG call_vxd(const void* record, LONG length);
VNTINTER_API LONG call_vxd_2(const void* record, LONG length);

// Group 0: core and registration.
VNTINTER_API LONG vdc_get_m(LONG index);
VNTINTER_API LONG vdc_put_m(LONG index, LONG value);
VNTINTER_API LONG vdc_get_status_ext(LONG* status);
VNTINTER_API LONG vdc_write_i2c(LONG device, LONG subaddress, LONG value);
// Sends {0, 4, device, subaddress, count, address of its own word}; returns
// the byte the driver wrote there.
VNTINTER_API LONG vdc_read_i2c(LONG device, LONG subaddress, LONG count);
VNTINTER_API LONG vdc_init_video_xilinx(LONG a1, LONG a2);
VNTINTER_API LONG vdc_init_interface_xilinx(LONG a1, LONG a2);
VNTINTER_API LONG vdc_init_vantor();
// `counters` holds VDC_COUNTER_WORDS words; *count is cleared first.
VNTINTER_API LONG vdc_get_counters(LONG* counters, LONG* count);
VNTINTER_API LONG vdc_start_tiks();
VNTINTER_API LONG vdc_stop_tiks();
VNTINTER_API LONG vdc_put_lb_word(LONG address, LONG value);
VNTINTER_API LONG vdc_get_lb_word(LONG address);
VNTINTER_API LONG vdc_set_user_bits(LONG mask);
VNTINTER_API LONG vdc_clr_user_bits(LONG mask);
VNTINTER_API LONG vdc_get_user_bits();
VNTINTER_API LONG vdc_register(LONG resource);
VNTINTER_API LONG vdc_is_registered(LONG resource);
VNTINTER_API LONG vdc_unregister(LONG resource);
VNTINTER_API LONG vdc_unregister_all();
// `text` holds VDC_DIAGS_BUFFER_SIZE bytes: the driver writes a terminated
// text of at most that size and its length into *count (cleared first).
VNTINTER_API LONG vdc_get_diags(char* text, LONG* count);
VNTINTER_API LONG vdc_define_context(LONG context, LONG a2, LONG a3, LONG a4, LONG a5, LONG a6);
VNTINTER_API LONG vdc_switch_context(LONG context);

// Groups 1 to 3: identity, version, status.
VNTINTER_API const char* vxd_get_id();
VNTINTER_API LONG vdc_get_version();
VNTINTER_API LONG vdc_get_status();

// Group 4: video input.
VNTINTER_API LONG vdc_input_get_caps(LONG* general, LONG* standards, LONG* types, LONG* formats);
VNTINTER_API LONG vdc_input_set_standart(LONG standard);
VNTINTER_API LONG vdc_input_set_type(LONG value);
VNTINTER_API LONG vdc_input_set_vtrc(LONG value);
VNTINTER_API LONG vdc_input_set_vpref(LONG value);
VNTINTER_API LONG vdc_input_set_vcross(LONG value);
VNTINTER_API LONG vdc_input_set_vhue(LONG value);
VNTINTER_API LONG vdc_input_set_vsat(LONG value);
VNTINTER_API LONG vdc_input_set_vbright(LONG value);
VNTINTER_API LONG vdc_input_set_vcontr(LONG value);
VNTINTER_API LONG vdc_input_set_vcory(LONG value);
VNTINTER_API LONG vdc_input_set_vaper(LONG value);
VNTINTER_API LONG vdc_input_set_vband(LONG value);
VNTINTER_API LONG vdc_input_set_vnoise(LONG value);
VNTINTER_API LONG vdc_input_set_gain_lock(LONG value);
VNTINTER_API LONG vdc_input_get_defs(LONG* minimums, LONG* maximums, LONG* defaults);
VNTINTER_API LONG vdc_input_set_scale(LONG x, LONG y, LONG width, LONG height);
VNTINTER_API LONG vdc_input_get_standart();
VNTINTER_API LONG vdc_input_get_type();
VNTINTER_API LONG vdc_input_get_vtrc();
VNTINTER_API LONG vdc_input_get_vpref();
VNTINTER_API LONG vdc_input_get_vcross();
VNTINTER_API LONG vdc_input_get_vhue();
VNTINTER_API LONG vdc_input_get_vsat();
VNTINTER_API LONG vdc_input_get_vbright();
VNTINTER_API LONG vdc_input_get_vcontr();
VNTINTER_API LONG vdc_input_get_vcory();
VNTINTER_API LONG vdc_input_get_vaper();
VNTINTER_API LONG vdc_input_get_vband();
VNTINTER_API LONG vdc_input_get_vnoise();
VNTINTER_API LONG vdc_input_get_gain_lock();
VNTINTER_API LONG vdc_input_get_scale(LONG* x, LONG* y, LONG* width, LONG* height);
VNTINTER_API const char* vdc_input_get_type_list();
VNTINTER_API LONG vdc_input_set_vxpos_vypos(LONG x, LONG y);
VNTINTER_API const char* vdc_input_get_type_string();
VNTINTER_API LONG vdc_input_get_source(LONG* w1, LONG* w2, LONG* w3, LONG* w4, LONG* w5);
VNTINTER_API LONG vdc_input_set_enabled_window(LONG windows, LONG on);
VNTINTER_API LONG vdc_input_get_enabled_window();
VNTINTER_API LONG vdc_input_set_y_delay(LONG value);
VNTINTER_API LONG vdc_input_get_y_delay();

// Group 5: video output.
VNTINTER_API LONG vdc_output_set_standart(LONG standard);
VNTINTER_API LONG vdc_output_get_standart();
VNTINTER_API LONG vdc_output_set_slave(LONG value);
VNTINTER_API LONG vdc_output_get_slave();
VNTINTER_API LONG vdc_output_set_rtce(LONG value);
VNTINTER_API LONG vdc_output_get_rtce();
VNTINTER_API LONG vdc_output_set_vtrc(LONG value);
VNTINTER_API LONG vdc_output_get_vtrc();
VNTINTER_API LONG vdc_output_get_scale(LONG* x, LONG* y, LONG* width, LONG* height);
VNTINTER_API LONG vdc_output_set_delay(LONG value);
VNTINTER_API LONG vdc_output_get_delay();
VNTINTER_API LONG vdc_output_set_phase(LONG value);
VNTINTER_API LONG vdc_output_get_phase();
VNTINTER_API LONG vdc_output_set_freq(LONG value);
VNTINTER_API LONG vdc_output_get_freq();
VNTINTER_API LONG vdc_output_set_pcb_revision(LONG value);
VNTINTER_API LONG vdc_output_get_pcb_revision();
VNTINTER_API LONG vdc_output_set_is_component(LONG value);
VNTINTER_API LONG vdc_output_get_is_component();

// Group 6: mixer and keyer.
VNTINTER_API LONG vdc_source_a_set(LONG value);
VNTINTER_API LONG vdc_source_b_set(LONG value);
VNTINTER_API LONG vdc_writebank_a_set(LONG value);
VNTINTER_API LONG vdc_writebank_b_set(LONG value);
VNTINTER_API LONG vdc_readbank_a_set(LONG value);
VNTINTER_API LONG vdc_readbank_b_set(LONG value);
VNTINTER_API LONG vdc_mixer_a_set(LONG value);
VNTINTER_API LONG vdc_mixer_b_set(LONG value);
VNTINTER_API LONG vdc_mixer_alpha_set(LONG value);
VNTINTER_API LONG vdc_mixer_blender_set(LONG value);
VNTINTER_API LONG vdc_mixer_border_set(LONG value);
VNTINTER_API LONG vdc_key_clipper_set(LONG value);
VNTINTER_API LONG vdc_key_mode_set(LONG value);
VNTINTER_API LONG vdc_key_filter_set(LONG value);
VNTINTER_API LONG vdc_source_a_get();
VNTINTER_API LONG vdc_source_b_get();
VNTINTER_API LONG vdc_writebank_a_get();
VNTINTER_API LONG vdc_writebank_b_get();
VNTINTER_API LONG vdc_readbank_a_get();
VNTINTER_API LONG vdc_readbank_b_get();
VNTINTER_API LONG vdc_mixer_a_get();
VNTINTER_API LONG vdc_mixer_b_get();
VNTINTER_API LONG vdc_mixer_alpha_get();
VNTINTER_API LONG vdc_mixer_blender_get();
VNTINTER_API LONG vdc_mixer_border_get();
VNTINTER_API LONG vdc_key_clipper_get();
VNTINTER_API LONG vdc_key_mode_get();
VNTINTER_API LONG vdc_key_filter_get();
VNTINTER_API LONG vdc_mixer_border_alpha_set(LONG value);
VNTINTER_API LONG vdc_mixer_border_alpha_get();
VNTINTER_API LONG vdc_key_off_set(LONG value);
VNTINTER_API LONG vdc_key_blender_set(LONG value);
VNTINTER_API LONG vdc_key_off_get();
VNTINTER_API LONG vdc_key_blender_get();
VNTINTER_API LONG vdc_key_color_set(LONG c1, LONG c2, LONG c3);

// Group 7: data transfers between caller memory and board memory. The bank
// is 0-3; offsets and byte counts are checked against the bank's size.
VNTINTER_API LONG vdc_put_video_data(LONG bank, const void* data, LONG offset, LONG bytes);
VNTINTER_API LONG vdc_put_alpha(LONG bank, const void* data, LONG bytes);
VNTINTER_API LONG vdc_get_video_data(LONG bank, void* data, LONG offset, LONG bytes);
VNTINTER_API LONG vdc_get_alpha(LONG bank, void* data, LONG bytes);
VNTINTER_API LONG vdc_write_key_table(const void* table256);
VNTINTER_API LONG vdc_put_video_alpha_data(LONG bank, const void* data, LONG offset, LONG bytes);
VNTINTER_API LONG vdc_write_new_key_table(const void* table, LONG bytes);
VNTINTER_API LONG vdc_get_alpha_2(LONG bank, void* data, LONG bytes);

// Group 10: playback FIFO and title buffer. The two allocations take the
// address of a size word (requested bytes in, granted bytes out) and answer
// the ring's address in the caller's memory, 0 on failure.
VNTINTER_API LONG_PTR vdc_AllocVideoFifo(LONG_PTR size_word_address);
VNTINTER_API LONG vdc_ReleaseVideoFifo();
VNTINTER_API LONG vdc_SetFormat(LONG width, LONG height, LONG timing_a, LONG timing_b);
VNTINTER_API LONG vdc_GetState();
VNTINTER_API LONG vdc_CheckFreeSize(LONG bytes, LONG wait_ms);
VNTINTER_API LONG vdc_AddData(LONG frame, LONG field, LONG kind, LONG bytes);
VNTINTER_API LONG vdc_Run();
VNTINTER_API LONG vdc_Pause();
VNTINTER_API LONG vdc_Stop();
VNTINTER_API LONG vdc_ResetCounter(LONG counter, LONG value);
VNTINTER_API LONG vdc_GetFrameNumber();
VNTINTER_API LONG vdc_GetTime();
VNTINTER_API LONG vdc_Flush();
VNTINTER_API LONG_PTR vdc_AllocTitleBuffer(LONG_PTR size_word_address);
VNTINTER_API LONG vdc_ReleaseTitleBuffer();
VNTINTER_API LONG vdc_GetLastFrameNumber();
VNTINTER_API LONG vdc_FlushTail();
VNTINTER_API LONG vdc_clear_timeouts(LONG which);
VNTINTER_API LONG vdc_get_timeouts(LONG which);

// Group 13: general-purpose lines. A wait takes a mask of lines (bit n =
// line n) and a time-out in ms (-1: none) and answers the line whose input
// had an edge, VDC_GPI_WAIT_TIMEOUT or VDC_GPI_WAIT_CANCELLED.
VNTINTER_API LONG vdc_SeizeGPI(LONG line);
VNTINTER_API LONG vdc_FreeGPI(LONG line);
VNTINTER_API LONG vdc_WaitGPIEvent(LONG lines, LONG timeout_ms);
VNTINTER_API LONG vdc_CancelWaitGPIEvent(LONG lines, LONG reserved);
VNTINTER_API LONG vdc_GetGPIInfo(LONG line, LONG* is_input, LONG* mode, LONG* level, LONG* events);
VNTINTER_API LONG vdc_SetGPIInfo(LONG line, LONG mode, LONG is_input);
VNTINTER_API LONG vdc_SetGPIValue(LONG line, LONG level);
VNTINTER_API LONG vdc_GetGPIValue(LONG line);
VNTINTER_API LONG vdc_RunAfterWaitGPI(LONG lines, LONG timeout_ms);
VNTINTER_API LONG vdc_GetGPIEventCnt(LONG line);
