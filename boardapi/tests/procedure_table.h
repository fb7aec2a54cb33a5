// The 157 board procedures as the board sees them: group, code, the words of
// the record after the code, its length in 32-bit words' bytes, the result
// convention and the handle. Each row also knows how to call its procedure
// through an address found by name, with the signature of VntInter.h.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "boardapi/VntInter.h"
#include "formats/vxd/vxd_request.h"

namespace vntinter::testing {

// Alloc: in-out a1 carrying an address, answered 0 when refused.
enum class Conv { Flag, Own, InOut, Alloc, Buffer };
// Which device handle the record must go out on. The two waiting procedures use Second, so a
// blocked wait leaves Main free; vdc_CancelWaitGPIEvent is on Main for that reason, as it has to
// get through while the wait is pending.
enum class Handle { Main, Second };

// What a call passed: pointer-sized words as they should appear in the record.
struct CallArgs {
  // Six places match the longest parameter list in the table, that of vdc_define_context. A
  // procedure with more parameters needs this array and the one in Buffers enlarged together,
  // since both are indexed by position.
  std::array<vxd_word, 6> passed{};
  // The number of leading entries in passed that the call filled; it stays 0 for a procedure
  // without parameters.
  int count = 0;
};

// Arguments: value parameters get 1, 2, 3, ... by position; address
// parameters (pointers and LONG_PTR) get the caller buffer of their position.
struct Buffers {
  // One buffer for each argument position, so that every address differs and a record word shows
  // which argument it came from. The alignment lets a buffer stand in for whatever type a pointer
  // parameter has.
  alignas(16) std::array<std::array<LONG, 1024>, 6> words{};
  void Reset() {
    // Clears everything an earlier call may have written, and has to come before the size words
    // are set, or it would wipe them.
    for (auto& w : words) w.fill(0);
    for (auto& w : words) w[0] = 4096;  // a size word for the FIFO allocations
  }
};

// Makes the argument for one parameter and notes in out the word it should become in the record. T
// is the declared parameter type, so a LONG at index 0 gets 1, while a pointer at index 1 gets the
// address of the second buffer.
template <class T>
T ArgFor(int index, Buffers& b, CallArgs& out) {
  // The same argument in two forms: w as the record should carry it, value as the procedure's
  // signature takes it.
  vxd_word w;
  T value;
  // Decided at compile time, because the branch not taken would not compile for every T: an
  // integer such as index + 1 cannot be static_cast to a pointer. LONG_PTR has to be named as
  // well, being an integer type that carries an address here.
  if constexpr (std::is_pointer_v<T> || std::is_same_v<T, LONG_PTR>) {
    void* p = b.words[static_cast<std::size_t>(index)].data();
    w = vxd_address(p);
    if constexpr (std::is_pointer_v<T>)
      value = static_cast<T>(p);
    else
      value = reinterpret_cast<LONG_PTR>(p);
  } else {
    // Counting from 1 keeps the values distinct and non-zero, so swapped arguments show up and
    // none is mistaken for a constant 0 word in the record.
    value = static_cast<T>(index + 1);
    w = vxd_value(static_cast<LONG>(value));
  }
  out.passed[static_cast<std::size_t>(index)] = w;
  // The maximum is needed because C++ leaves the order in which call arguments are evaluated open.
  // With three parameters evaluated last to first, the count goes 3, 3, 3; a plain assignment
  // would end at 1. As it can just grow, each call needs a fresh CallArgs: one reused after a
  // six-argument call would still say 6.
  out.count = std::max(out.count, index + 1);
  return value;
}

// Brings results of any return type to one type, so that all rows can share the Invoker signature.
// A negative LONG keeps its sign when widened, and a returned pointer keeps its full width.
template <class R>
std::intptr_t ToWord(R r) {
  if constexpr (std::is_pointer_v<R>)
    return reinterpret_cast<std::intptr_t>(r);
  else
    return static_cast<std::intptr_t>(r);
}

template <class R, class... P, std::size_t... I>
std::intptr_t InvokeWith(R (*fn)(P...), Buffers& b, CallArgs& out, std::index_sequence<I...>) {
  // Both packs expand in step. For a signature (LONG, LONG_PTR) this becomes fn(ArgFor<LONG>(0, b,
  // out), ArgFor<LONG_PTR>(1, b, out)), and out is complete by the time fn runs.
  return ToWord(fn(ArgFor<P>(static_cast<int>(I), b, out)...));
}

// Deduces the return and parameter types from the function pointer, so one template serves every
// signature in the table and supplies the positions 0, 1, 2 and so on.
template <class R, class... P>
std::intptr_t Invoke(R (*fn)(P...), Buffers& b, CallArgs& out) {
  return InvokeWith(fn, b, out, std::index_sequence_for<P...>{});
}

using Invoker = std::intptr_t (*)(void* fn, Buffers& b, CallArgs& out);

// What a call must put on the wire, what it answers, and how to make it. The fields are filled by
// position in VNT_ROW, so their order here and there has to stay the same.
struct Row {
  const char* name;
  // The first word of every record. Together with the code it tells the board which procedure is
  // meant.
  vxd_word group;
  // Groups 1, 2 and 3 hold one procedure each and have no code, so their other words follow the
  // group directly.
  int code;            // -1: no code word
  // Names separated by spaces, one per word. A plain a1 is the argument as passed, &a1 the address
  // of the procedure's own copy, where an in-out answer lands, and own the address of a result
  // variable inside the procedure. A buffer takes two words, its address and its size, as in "buf
  // 512".
  const char* record;  // words after the code: a1..a6, &a1, own, 0, buf, a size, std
  // Four times the number of words, counting group, code if there is one, and the record words.
  // vdc_read_i2c has 2 + 4 words and so 24; vxd_get_id has no code and takes 1 + 2 words, so 12.
  // Records built of wider vxd_words are longer in proportion, which has to be allowed for when
  // comparing lengths.
  int bytes;           // length as 32-bit words
  // Decides what a failed send looks like to the caller. Flag and Own answer 0, InOut hands back
  // the first argument unchanged, as vdc_register(5) gives 5, and Alloc answers 0 because its
  // unchanged argument would be a plausible address.
  Conv conv;
  Handle handle;
  // Takes the address as void* because it was looked up by name, and casts it back to the
  // procedure's real type. Passing one procedure's address to another row's call would use the
  // wrong signature.
  Invoker call;
};

// Spelling fn once yields both the name to look up and the signature, so the two cannot drift
// apart, and a name that VntInter.h does not declare fails to compile. decltype does not evaluate
// its operand, so the macro itself calls for no link to the procedure. The leading :: picks the
// global declaration from inside this namespace. The lambda captures nothing, which is what lets
// it convert to the plain function pointer Invoker.
#define VNT_ROW(fn, group, code, record, bytes, conv, handle)                               \
  Row {                                                                                     \
    #fn, group, code, record, bytes, Conv::conv, Handle::handle,                            \
        [](void* f, Buffers& b, CallArgs& out) -> std::intptr_t {                           \
          return Invoke(reinterpret_cast<decltype(&::fn)>(f), b, out);                      \
        }                                                                                   \
  }

// Rows stand in order of group and code, with gaps where a code has no procedure here: group 0
// goes from 19 to 26, and group 4 from 37 to 40. When adding a row, let bytes follow from the
// record words, and choose InOut or Alloc when the record carries &a1.
inline const std::vector<Row>& Procedures() {
  static const std::vector<Row> rows = {
      // group 0
      VNT_ROW(vdc_get_m, 0, 0, "a1 &a1", 16, InOut, Main),
      VNT_ROW(vdc_put_m, 0, 1, "a1 a2", 16, Flag, Main),
      VNT_ROW(vdc_get_status_ext, 0, 2, "a1", 12, Flag, Main),
      VNT_ROW(vdc_write_i2c, 0, 3, "a1 a2 a3", 20, Flag, Main),
      VNT_ROW(vdc_read_i2c, 0, 4, "a1 a2 a3 own", 24, Own, Main),
      VNT_ROW(vdc_init_video_xilinx, 0, 5, "a1 a2 &a1", 20, InOut, Main),
      VNT_ROW(vdc_init_interface_xilinx, 0, 6, "a1 a2 &a1", 20, InOut, Main),
      VNT_ROW(vdc_init_vantor, 0, 7, "", 8, Flag, Main),
      VNT_ROW(vdc_get_counters, 0, 8, "a1 a2", 16, Flag, Main),
      VNT_ROW(vdc_start_tiks, 0, 9, "", 8, Flag, Main),
      VNT_ROW(vdc_stop_tiks, 0, 10, "", 8, Flag, Main),
      VNT_ROW(vdc_put_lb_word, 0, 11, "a1 a2", 16, Flag, Main),
      VNT_ROW(vdc_get_lb_word, 0, 12, "a1 &a1", 16, InOut, Main),
      VNT_ROW(vdc_set_user_bits, 0, 13, "a1", 12, Flag, Main),
      VNT_ROW(vdc_clr_user_bits, 0, 14, "a1", 12, Flag, Main),
      VNT_ROW(vdc_get_user_bits, 0, 15, "own", 12, Own, Main),
      VNT_ROW(vdc_register, 0, 16, "a1 &a1", 16, InOut, Main),
      VNT_ROW(vdc_is_registered, 0, 17, "a1 &a1", 16, InOut, Main),
      VNT_ROW(vdc_unregister, 0, 18, "a1 &a1", 16, InOut, Main),
      VNT_ROW(vdc_unregister_all, 0, 19, "", 8, Flag, Main),
      VNT_ROW(vdc_get_diags, 0, 26, "a1 a2", 16, Flag, Main),
      VNT_ROW(vdc_define_context, 0, 29, "a1 a2 a3 a4 a5 a6", 32, Flag, Main),
      VNT_ROW(vdc_switch_context, 0, 30, "a1", 12, Flag, Main),
      // groups 1 to 3
      VNT_ROW(vxd_get_id, 1, -1, "buf 512", 12, Buffer, Main),
      VNT_ROW(vdc_get_version, 2, -1, "own", 8, Own, Main),
      VNT_ROW(vdc_get_status, 3, -1, "own", 8, Own, Main),
      // group 4
      VNT_ROW(vdc_input_get_caps, 4, 0, "a1 a2 a3 a4", 24, Flag, Main),
      VNT_ROW(vdc_input_set_standart, 4, 1, "a1 std std std std std", 32, Flag, Main),
      VNT_ROW(vdc_input_set_type, 4, 2, "a1", 12, Flag, Main),
      VNT_ROW(vdc_input_set_vtrc, 4, 3, "a1", 12, Flag, Main),
      VNT_ROW(vdc_input_set_vpref, 4, 4, "a1", 12, Flag, Main),
      VNT_ROW(vdc_input_set_vcross, 4, 5, "a1", 12, Flag, Main),
      VNT_ROW(vdc_input_set_vhue, 4, 6, "a1", 12, Flag, Main),
      VNT_ROW(vdc_input_set_vsat, 4, 7, "a1", 12, Flag, Main),
      VNT_ROW(vdc_input_set_vbright, 4, 8, "a1", 12, Flag, Main),
      VNT_ROW(vdc_input_set_vcontr, 4, 9, "a1", 12, Flag, Main),
      VNT_ROW(vdc_input_set_vcory, 4, 10, "a1", 12, Flag, Main),
      VNT_ROW(vdc_input_set_vaper, 4, 11, "a1", 12, Flag, Main),
      VNT_ROW(vdc_input_set_vband, 4, 12, "a1", 12, Flag, Main),
      VNT_ROW(vdc_input_set_vnoise, 4, 13, "a1", 12, Flag, Main),
      VNT_ROW(vdc_input_set_gain_lock, 4, 14, "a1", 12, Flag, Main),
      VNT_ROW(vdc_input_get_defs, 4, 15, "a1 a2 a3", 20, Flag, Main),
      VNT_ROW(vdc_input_set_scale, 4, 16, "a1 a2 a3 a4", 24, Flag, Main),
      VNT_ROW(vdc_input_get_standart, 4, 17, "own", 12, Own, Main),
      VNT_ROW(vdc_input_get_type, 4, 18, "own", 12, Own, Main),
      VNT_ROW(vdc_input_get_vtrc, 4, 19, "own", 12, Own, Main),
      VNT_ROW(vdc_input_get_vpref, 4, 20, "own", 12, Own, Main),
      VNT_ROW(vdc_input_get_vcross, 4, 21, "own", 12, Own, Main),
      VNT_ROW(vdc_input_get_vhue, 4, 22, "own", 12, Own, Main),
      VNT_ROW(vdc_input_get_vsat, 4, 23, "own", 12, Own, Main),
      VNT_ROW(vdc_input_get_vbright, 4, 24, "own", 12, Own, Main),
      VNT_ROW(vdc_input_get_vcontr, 4, 25, "own", 12, Own, Main),
      VNT_ROW(vdc_input_get_vcory, 4, 26, "own", 12, Own, Main),
      VNT_ROW(vdc_input_get_vaper, 4, 27, "own", 12, Own, Main),
      VNT_ROW(vdc_input_get_vband, 4, 28, "own", 12, Own, Main),
      VNT_ROW(vdc_input_get_vnoise, 4, 29, "own", 12, Own, Main),
      VNT_ROW(vdc_input_get_gain_lock, 4, 30, "own", 12, Own, Main),
      VNT_ROW(vdc_input_get_scale, 4, 31, "a1 a2 a3 a4", 24, Flag, Main),
      VNT_ROW(vdc_input_get_type_list, 4, 32, "buf 513", 16, Buffer, Main),
      VNT_ROW(vdc_input_set_vxpos_vypos, 4, 33, "a1 a2", 16, Flag, Main),
      VNT_ROW(vdc_input_get_type_string, 4, 34, "buf 513", 16, Buffer, Main),
      VNT_ROW(vdc_input_get_source, 4, 35, "a1 a2 a3 a4 a5", 28, Flag, Main),
      VNT_ROW(vdc_input_set_enabled_window, 4, 36, "a1 a2", 16, Flag, Main),
      VNT_ROW(vdc_input_get_enabled_window, 4, 37, "own", 12, Own, Main),
      VNT_ROW(vdc_input_set_y_delay, 4, 40, "a1", 12, Flag, Main),
      VNT_ROW(vdc_input_get_y_delay, 4, 41, "own", 12, Own, Main),
      // group 5
      VNT_ROW(vdc_output_set_standart, 5, 1, "a1 std std std", 24, Flag, Main),
      VNT_ROW(vdc_output_get_standart, 5, 2, "own", 12, Own, Main),
      VNT_ROW(vdc_output_set_slave, 5, 3, "a1", 12, Flag, Main),
      VNT_ROW(vdc_output_get_slave, 5, 4, "own", 12, Own, Main),
      VNT_ROW(vdc_output_set_rtce, 5, 5, "a1", 12, Flag, Main),
      VNT_ROW(vdc_output_get_rtce, 5, 6, "own", 12, Own, Main),
      VNT_ROW(vdc_output_set_vtrc, 5, 7, "a1", 12, Flag, Main),
      VNT_ROW(vdc_output_get_vtrc, 5, 8, "own", 12, Own, Main),
      VNT_ROW(vdc_output_get_scale, 5, 9, "a1 a2 a3 a4", 24, Flag, Main),
      VNT_ROW(vdc_output_set_delay, 5, 10, "a1", 12, Flag, Main),
      VNT_ROW(vdc_output_get_delay, 5, 11, "own", 12, Own, Main),
      VNT_ROW(vdc_output_set_phase, 5, 12, "a1", 12, Flag, Main),
      VNT_ROW(vdc_output_get_phase, 5, 13, "own", 12, Own, Main),
      VNT_ROW(vdc_output_set_freq, 5, 14, "a1", 12, Flag, Main),
      VNT_ROW(vdc_output_get_freq, 5, 15, "own", 12, Own, Main),
      VNT_ROW(vdc_output_set_pcb_revision, 5, 16, "a1", 12, Flag, Main),
      VNT_ROW(vdc_output_get_pcb_revision, 5, 17, "own", 12, Own, Main),
      VNT_ROW(vdc_output_set_is_component, 5, 18, "a1", 12, Flag, Main),
      VNT_ROW(vdc_output_get_is_component, 5, 19, "own", 12, Own, Main),
      // group 6
      VNT_ROW(vdc_source_a_set, 6, 0, "a1", 12, Flag, Main),
      VNT_ROW(vdc_source_b_set, 6, 1, "a1", 12, Flag, Main),
      VNT_ROW(vdc_writebank_a_set, 6, 2, "a1", 12, Flag, Main),
      VNT_ROW(vdc_writebank_b_set, 6, 3, "a1", 12, Flag, Main),
      VNT_ROW(vdc_readbank_a_set, 6, 4, "a1", 12, Flag, Main),
      VNT_ROW(vdc_readbank_b_set, 6, 5, "a1", 12, Flag, Main),
      VNT_ROW(vdc_mixer_a_set, 6, 6, "a1", 12, Flag, Main),
      VNT_ROW(vdc_mixer_b_set, 6, 7, "a1", 12, Flag, Main),
      VNT_ROW(vdc_mixer_alpha_set, 6, 8, "a1", 12, Flag, Main),
      VNT_ROW(vdc_mixer_blender_set, 6, 9, "a1", 12, Flag, Main),
      VNT_ROW(vdc_mixer_border_set, 6, 10, "a1", 12, Flag, Main),
      VNT_ROW(vdc_key_clipper_set, 6, 11, "a1", 12, Flag, Main),
      VNT_ROW(vdc_key_mode_set, 6, 12, "a1", 12, Flag, Main),
      VNT_ROW(vdc_key_filter_set, 6, 13, "a1", 12, Flag, Main),
      VNT_ROW(vdc_source_a_get, 6, 14, "own", 12, Own, Main),
      VNT_ROW(vdc_source_b_get, 6, 15, "own", 12, Own, Main),
      VNT_ROW(vdc_writebank_a_get, 6, 16, "own", 12, Own, Main),
      VNT_ROW(vdc_writebank_b_get, 6, 17, "own", 12, Own, Main),
      VNT_ROW(vdc_readbank_a_get, 6, 18, "own", 12, Own, Main),
      VNT_ROW(vdc_readbank_b_get, 6, 19, "own", 12, Own, Main),
      VNT_ROW(vdc_mixer_a_get, 6, 20, "own", 12, Own, Main),
      VNT_ROW(vdc_mixer_b_get, 6, 21, "own", 12, Own, Main),
      VNT_ROW(vdc_mixer_alpha_get, 6, 22, "own", 12, Own, Main),
      VNT_ROW(vdc_mixer_blender_get, 6, 23, "own", 12, Own, Main),
      VNT_ROW(vdc_mixer_border_get, 6, 24, "own", 12, Own, Main),
      VNT_ROW(vdc_key_clipper_get, 6, 25, "own", 12, Own, Main),
      VNT_ROW(vdc_key_mode_get, 6, 26, "own", 12, Own, Main),
      VNT_ROW(vdc_key_filter_get, 6, 27, "own", 12, Own, Main),
      VNT_ROW(vdc_mixer_border_alpha_set, 6, 28, "a1", 12, Flag, Main),
      VNT_ROW(vdc_mixer_border_alpha_get, 6, 29, "own", 12, Own, Main),
      VNT_ROW(vdc_key_off_set, 6, 30, "a1", 12, Flag, Main),
      VNT_ROW(vdc_key_blender_set, 6, 31, "a1", 12, Flag, Main),
      VNT_ROW(vdc_key_off_get, 6, 32, "own", 12, Own, Main),
      VNT_ROW(vdc_key_blender_get, 6, 33, "own", 12, Own, Main),
      VNT_ROW(vdc_key_color_set, 6, 34, "a1 a2 a3", 20, Flag, Main),
      // group 7
      VNT_ROW(vdc_put_video_data, 7, 0, "a1 a2 a3 a4", 24, Flag, Main),
      VNT_ROW(vdc_put_alpha, 7, 1, "a1 a2 a3", 20, Flag, Main),
      VNT_ROW(vdc_get_video_data, 7, 2, "a1 a2 a3 a4", 24, Flag, Main),
      VNT_ROW(vdc_get_alpha, 7, 3, "a1 a2 a3", 20, Flag, Main),
      VNT_ROW(vdc_write_key_table, 7, 4, "a1", 12, Flag, Main),
      VNT_ROW(vdc_put_video_alpha_data, 7, 5, "a1 a2 a3 a4", 24, Flag, Main),
      VNT_ROW(vdc_write_new_key_table, 7, 6, "a1 a2", 16, Flag, Main),
      VNT_ROW(vdc_get_alpha_2, 7, 7, "a1 a2 a3", 20, Flag, Main),
      // group 10
      VNT_ROW(vdc_AllocVideoFifo, 10, 0, "a1 &a1", 16, Alloc, Main),
      VNT_ROW(vdc_ReleaseVideoFifo, 10, 1, "", 8, Flag, Main),
      VNT_ROW(vdc_SetFormat, 10, 2, "a1 a2 a3 a4 &a1", 28, InOut, Main),
      VNT_ROW(vdc_GetState, 10, 3, "own 0", 16, Own, Main),
      VNT_ROW(vdc_CheckFreeSize, 10, 4, "a1 a2 &a1 0", 24, InOut, Main),
      VNT_ROW(vdc_AddData, 10, 5, "a1 a2 a3 a4 0", 28, Flag, Main),
      VNT_ROW(vdc_Run, 10, 6, "own 0", 16, Own, Main),
      VNT_ROW(vdc_Pause, 10, 7, "own 0", 16, Own, Main),
      VNT_ROW(vdc_Stop, 10, 8, "own 0", 16, Own, Main),
      VNT_ROW(vdc_ResetCounter, 10, 9, "a1 a2 0", 20, Flag, Main),
      VNT_ROW(vdc_GetFrameNumber, 10, 10, "own 0", 16, Own, Main),
      VNT_ROW(vdc_GetTime, 10, 11, "own", 12, Own, Main),
      VNT_ROW(vdc_Flush, 10, 12, "0", 12, Flag, Main),
      VNT_ROW(vdc_AllocTitleBuffer, 10, 13, "a1 &a1", 16, Alloc, Main),
      VNT_ROW(vdc_ReleaseTitleBuffer, 10, 14, "", 8, Flag, Main),
      VNT_ROW(vdc_GetLastFrameNumber, 10, 15, "own 0", 16, Own, Main),
      VNT_ROW(vdc_FlushTail, 10, 16, "0", 12, Flag, Main),
      VNT_ROW(vdc_clear_timeouts, 10, 17, "a1", 12, Flag, Main),
      VNT_ROW(vdc_get_timeouts, 10, 18, "a1 &a1", 16, InOut, Main),
      // group 13
      VNT_ROW(vdc_SeizeGPI, 13, 0, "a1 &a1", 16, InOut, Second),
      VNT_ROW(vdc_FreeGPI, 13, 1, "a1 &a1", 16, InOut, Second),
      VNT_ROW(vdc_WaitGPIEvent, 13, 2, "a1 a2 &a1", 20, InOut, Second),
      VNT_ROW(vdc_CancelWaitGPIEvent, 13, 3, "a1 a2 &a1", 20, InOut, Main),
      VNT_ROW(vdc_GetGPIInfo, 13, 4, "a1 a2 a3 a4 a5", 28, Flag, Main),
      VNT_ROW(vdc_SetGPIInfo, 13, 5, "a1 a2 a3", 20, Flag, Main),
      VNT_ROW(vdc_SetGPIValue, 13, 6, "a1 a2", 16, Flag, Main),
      VNT_ROW(vdc_GetGPIValue, 13, 7, "a1 &a1", 16, InOut, Main),
      VNT_ROW(vdc_RunAfterWaitGPI, 13, 8, "a1 a2 &a1 0", 24, InOut, Second),
      VNT_ROW(vdc_GetGPIEventCnt, 13, 9, "a1 &a1", 16, InOut, Main),
  };
  // Built on the first call and kept for the life of the program, so callers may hold on to the
  // reference and to pointers into the rows.
  return rows;
}

#undef VNT_ROW

// Names without a row, since they have no fixed group, code or record to compare: call_vxd and
// call_vxd_2 send whatever record the caller gives, and the others deal with the handles and the
// handshake's outcome.
inline const std::vector<const char*>& MachineryNames() {
  static const std::vector<const char*> names = {"vntdll_status", "open_vxd", "close_vxd", "call_vxd", "call_vxd_2"};
  return names;
}

}  // namespace vntinter::testing
