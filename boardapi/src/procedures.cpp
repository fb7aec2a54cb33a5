// The board procedures and the library's own exports. Each procedure fills one
// request record on its stack, sends it, and answers by its convention.
#include <cstring>
#include <initializer_list>

#include "boardapi/VntInter.h"
#include "boardapi/src/vxd_core.h"

namespace {

using vntinter::Channel;
using W = vxd_word;

// LONG arguments enter a record through V and pointers through P, so words of both kinds fit in
// one list of W.
W V(LONG v) { return vxd_value(v); }
W P(const volatile void* p) { return vxd_address(p); }

// Each procedure below passes through here, so the handshake step precedes its request even when
// the client never called vntdll_status. The size handed on counts words, not bytes: {C, 7} gives
// 2. The list's storage lives only until the calling expression ends, which is long enough for the
// call itself.
bool Send(Channel c, std::initializer_list<W> record) {
  vntinter::EnsureHandshake();
  return vntinter::Send(c, record.begin(), record.size());
}

// Flag: the device call's success flag.
LONG Flag(std::initializer_list<W> record) { return Send(Channel::Main, record) ? 1 : 0; }

// Own word: the driver writes the answer into `own`; 0 when the request fails.
LONG Own(const LONG& own, std::initializer_list<W> record) { return Send(Channel::Main, record) ? own : 0; }

// In-out: the driver overwrites the argument; unchanged when the request fails.
LONG InOut(const LONG& arg, std::initializer_list<W> record, Channel c = Channel::Main) {
  // The result is dropped because the answer travels through `arg`. It is a reference to the
  // procedure's own parameter, whose address is in the record, so the read after Send sees what
  // the driver wrote. Taken by value, it would still hold the caller's input.
  Send(c, record);
  return arg;
}

// Buffer: the driver writes a text into one of the library's buffers; the
// buffer always ends in a terminator, whatever the driver left.
const char* Text(char* buffer, std::size_t size, std::initializer_list<W> record) {
  // A failed request does not show in the returned pointer: the buffer then still holds the text
  // of an earlier call, or an empty text if nothing was ever written, since the buffers are static
  // and start zeroed.
  Send(Channel::Main, record);
  buffer[size - 1] = '\0';
  return buffer;
}

// The common one-value procedures of a group: set a value (flag), read one (own word).
LONG SetValue(W group, W code, LONG a1) { return Flag({group, code, V(a1)}); }
// The record carries the address of `own`, and Own reads it by reference only after the request
// went through. For example, vdc_input_get_vhue sends {I, 22, address of own} and returns the word
// written there.
LONG GetValue(W group, W code) {
  LONG own = 0;
  return Own(own, {group, code, P(&own)});
}

// Static because vxd_get_id returns a pointer into it; the next call rewrites the text under
// earlier pointers.
char g_idBuffer[VXD_ID_BUFFER_SIZE];
// Shared by vdc_input_get_type_list and vdc_input_get_type_string: a caller that needs both texts
// must copy the first before asking for the second.
char g_typeBuffer[VXD_INPUT_TYPE_BUFFER_SIZE];
// Filled by the driver when a standard is set; nothing reads them.
LONG g_inputStandard[5];
// The counterpart for the output standard. Its length must match the three addresses that
// vdc_output_set_standart lists.
LONG g_outputStandard[3];

// Short names for the group word that opens a record. The identity, version and status groups get
// none, as each is used in just one procedure.
constexpr W C = VXD_CORE, I = VXD_INPUT, O = VXD_OUTPUT, M = VXD_MIXER, D = VXD_DATA, F = VXD_FIFO, G = VXD_GPI;

}  // namespace

// ---- library machinery ------------------------------------------------------

VNTINTER_API LONG vntdll_status() {
  // The handshake step must come before Ready() is asked, or a client's first call could be
  // answered from the state before it.
  vntinter::EnsureHandshake();
  return vntinter::Ready() ? 1 : 0;
}
// Unlike vntdll_status, this hands back the result of OpenDevice as it is, without folding it to 1
// or 0.
VNTINTER_API LONG open_vxd() {
  vntinter::EnsureHandshake();
  return vntinter::OpenDevice();
}
VNTINTER_API LONG close_vxd() {
  vntinter::EnsureHandshake();
  return vntinter::CloseDevice();
}
// The raw path: the caller brings a finished record and its length. Only the success flag is
// returned, so any answer has to arrive through addresses the caller placed in the record.
VNTINTER_API LONG call_vxd(const void* record, LONG length) {
  vntinter::EnsureHandshake();
  return vntinter::SendBytes(Channel::Main, record, length) ? 1 : 0;
}
// The same raw path over the second channel, which the seize, free and wait procedures of group 13
// also use.
VNTINTER_API LONG call_vxd_2(const void* record, LONG length) {
  vntinter::EnsureHandshake();
  return vntinter::SendBytes(Channel::Second, record, length) ? 1 : 0;
}

// ---- group 0 ----------------------------------------------------------------

VNTINTER_API LONG vdc_get_m(LONG a1) { return InOut(a1, {C, 0, V(a1), P(&a1)}); }
VNTINTER_API LONG vdc_put_m(LONG a1, LONG a2) { return Flag({C, 1, V(a1), V(a2)}); }
// The status lands in the caller's word and the return is only the flag, so a result of 1 says
// nothing about the status itself.
VNTINTER_API LONG vdc_get_status_ext(LONG* a1) { return Flag({C, 2, P(a1)}); }
VNTINTER_API LONG vdc_write_i2c(LONG a1, LONG a2, LONG a3) { return Flag({C, 3, V(a1), V(a2), V(a3)}); }
// The answer gets a word of its own, so a refused read returns 0 and not the device number. A byte
// that really is 0 looks the same.
VNTINTER_API LONG vdc_read_i2c(LONG a1, LONG a2, LONG a3) {
  LONG own = 0;
  return Own(own, {C, 4, V(a1), V(a2), V(a3), P(&own)});
}
// `a1` goes in twice, as a value for the driver to read and as an address for it to write. The
// value is copied into the record before the request is sent, so overwriting `a1` does not disturb
// it.
VNTINTER_API LONG vdc_init_video_xilinx(LONG a1, LONG a2) { return InOut(a1, {C, 5, V(a1), V(a2), P(&a1)}); }
VNTINTER_API LONG vdc_init_interface_xilinx(LONG a1, LONG a2) { return InOut(a1, {C, 6, V(a1), V(a2), P(&a1)}); }
VNTINTER_API LONG vdc_init_vantor() { return Flag({C, 7}); }
// Clearing the count first means a refused request leaves 0 there and not a number from an earlier
// call. A null count skips the clearing, but its address still goes into the record.
VNTINTER_API LONG vdc_get_counters(LONG* a1, LONG* a2) {
  if (a2) *a2 = 0;
  return Flag({C, 8, P(a1), P(a2)});
}
VNTINTER_API LONG vdc_start_tiks() { return Flag({C, 9}); }
VNTINTER_API LONG vdc_stop_tiks() { return Flag({C, 10}); }
VNTINTER_API LONG vdc_put_lb_word(LONG a1, LONG a2) { return Flag({C, 11, V(a1), V(a2)}); }
VNTINTER_API LONG vdc_get_lb_word(LONG a1) { return InOut(a1, {C, 12, V(a1), P(&a1)}); }
VNTINTER_API LONG vdc_set_user_bits(LONG a1) { return Flag({C, 13, V(a1)}); }
VNTINTER_API LONG vdc_clr_user_bits(LONG a1) { return Flag({C, 14, V(a1)}); }
VNTINTER_API LONG vdc_get_user_bits() {
  LONG own = 0;
  return Own(own, {C, 15, P(&own)});
}
// The resource number is also the place of the answer in these three calls. If
// vdc_is_registered(3) is refused it returns 3, so a nonzero result counts as an answer only once
// the last error has been checked.
VNTINTER_API LONG vdc_register(LONG a1) { return InOut(a1, {C, 16, V(a1), P(&a1)}); }
VNTINTER_API LONG vdc_is_registered(LONG a1) { return InOut(a1, {C, 17, V(a1), P(&a1)}); }
VNTINTER_API LONG vdc_unregister(LONG a1) { return InOut(a1, {C, 18, V(a1), P(&a1)}); }
VNTINTER_API LONG vdc_unregister_all() { return Flag({C, 19}); }
// Codes in this group jump from 19 to 26, 29 and 30. They select the driver's operation and must
// not be renumbered to close the gaps. No terminator is added here, unlike in Text, so after a
// refused request only the cleared count tells that there is no text.
VNTINTER_API LONG vdc_get_diags(char* a1, LONG* a2) {
  if (a2) *a2 = 0;
  return Flag({C, 26, P(a1), P(a2)});
}
VNTINTER_API LONG vdc_define_context(LONG a1, LONG a2, LONG a3, LONG a4, LONG a5, LONG a6) {
  return Flag({C, 29, V(a1), V(a2), V(a3), V(a4), V(a5), V(a6)});
}
VNTINTER_API LONG vdc_switch_context(LONG a1) { return Flag({C, 30, V(a1)}); }

// ---- groups 1 to 3 ----------------------------------------------------------

VNTINTER_API const char* vxd_get_id() {
  // This group has no code word: the buffer's address and its size in bytes follow the group
  // directly.
  return Text(g_idBuffer, sizeof g_idBuffer, {VXD_ID, P(g_idBuffer), sizeof g_idBuffer});
}
// GetValue does not fit here, because it puts a code in second place and this record is just the
// group and an address.
VNTINTER_API LONG vdc_get_version() {
  LONG own = 0;
  return Own(own, {VXD_VERSION, P(&own)});
}
VNTINTER_API LONG vdc_get_status() {
  LONG own = 0;
  return Own(own, {VXD_STATUS, P(&own)});
}

// ---- group 4 ----------------------------------------------------------------

VNTINTER_API LONG vdc_input_get_caps(LONG* a1, LONG* a2, LONG* a3, LONG* a4) {
  return Flag({I, 0, P(a1), P(a2), P(a3), P(a4)});
}
// The driver is given five places to write besides the value. They are the library's own words, so
// the caller sees only the flag.
VNTINTER_API LONG vdc_input_set_standart(LONG a1) {
  return Flag({I, 1, V(a1), P(&g_inputStandard[0]), P(&g_inputStandard[1]), P(&g_inputStandard[2]),
               P(&g_inputStandard[3]), P(&g_inputStandard[4])});
}
// For the one-value settings with codes 1 to 14, the getter's code is the setter's plus 16: type
// is set with 2 and read with 18, gain lock with 14 and 30.
VNTINTER_API LONG vdc_input_set_type(LONG a1) { return SetValue(I, 2, a1); }
VNTINTER_API LONG vdc_input_set_vtrc(LONG a1) { return SetValue(I, 3, a1); }
VNTINTER_API LONG vdc_input_set_vpref(LONG a1) { return SetValue(I, 4, a1); }
VNTINTER_API LONG vdc_input_set_vcross(LONG a1) { return SetValue(I, 5, a1); }
VNTINTER_API LONG vdc_input_set_vhue(LONG a1) { return SetValue(I, 6, a1); }
VNTINTER_API LONG vdc_input_set_vsat(LONG a1) { return SetValue(I, 7, a1); }
VNTINTER_API LONG vdc_input_set_vbright(LONG a1) { return SetValue(I, 8, a1); }
VNTINTER_API LONG vdc_input_set_vcontr(LONG a1) { return SetValue(I, 9, a1); }
VNTINTER_API LONG vdc_input_set_vcory(LONG a1) { return SetValue(I, 10, a1); }
VNTINTER_API LONG vdc_input_set_vaper(LONG a1) { return SetValue(I, 11, a1); }
VNTINTER_API LONG vdc_input_set_vband(LONG a1) { return SetValue(I, 12, a1); }
VNTINTER_API LONG vdc_input_set_vnoise(LONG a1) { return SetValue(I, 13, a1); }
VNTINTER_API LONG vdc_input_set_gain_lock(LONG a1) { return SetValue(I, 14, a1); }
// Only addresses are sent, no lengths, so the caller must provide as much room as the driver
// fills.
VNTINTER_API LONG vdc_input_get_defs(LONG* a1, LONG* a2, LONG* a3) { return Flag({I, 15, P(a1), P(a2), P(a3)}); }
VNTINTER_API LONG vdc_input_set_scale(LONG a1, LONG a2, LONG a3, LONG a4) {
  return Flag({I, 16, V(a1), V(a2), V(a3), V(a4)});
}
VNTINTER_API LONG vdc_input_get_standart() { return GetValue(I, 17); }
VNTINTER_API LONG vdc_input_get_type() { return GetValue(I, 18); }
VNTINTER_API LONG vdc_input_get_vtrc() { return GetValue(I, 19); }
VNTINTER_API LONG vdc_input_get_vpref() { return GetValue(I, 20); }
VNTINTER_API LONG vdc_input_get_vcross() { return GetValue(I, 21); }
VNTINTER_API LONG vdc_input_get_vhue() { return GetValue(I, 22); }
VNTINTER_API LONG vdc_input_get_vsat() { return GetValue(I, 23); }
VNTINTER_API LONG vdc_input_get_vbright() { return GetValue(I, 24); }
VNTINTER_API LONG vdc_input_get_vcontr() { return GetValue(I, 25); }
VNTINTER_API LONG vdc_input_get_vcory() { return GetValue(I, 26); }
VNTINTER_API LONG vdc_input_get_vaper() { return GetValue(I, 27); }
VNTINTER_API LONG vdc_input_get_vband() { return GetValue(I, 28); }
VNTINTER_API LONG vdc_input_get_vnoise() { return GetValue(I, 29); }
VNTINTER_API LONG vdc_input_get_gain_lock() { return GetValue(I, 30); }
// The same order as vdc_input_set_scale, but with addresses in place of values.
VNTINTER_API LONG vdc_input_get_scale(LONG* a1, LONG* a2, LONG* a3, LONG* a4) {
  return Flag({I, 31, P(a1), P(a2), P(a3), P(a4)});
}
VNTINTER_API const char* vdc_input_get_type_list() {
  return Text(g_typeBuffer, sizeof g_typeBuffer, {I, 32, P(g_typeBuffer), sizeof g_typeBuffer});
}
VNTINTER_API LONG vdc_input_set_vxpos_vypos(LONG a1, LONG a2) { return Flag({I, 33, V(a1), V(a2)}); }
// Writes into the same buffer as vdc_input_get_type_list, so both return the same pointer and the
// later text replaces the earlier.
VNTINTER_API const char* vdc_input_get_type_string() {
  return Text(g_typeBuffer, sizeof g_typeBuffer, {I, 34, P(g_typeBuffer), sizeof g_typeBuffer});
}
VNTINTER_API LONG vdc_input_get_source(LONG* a1, LONG* a2, LONG* a3, LONG* a4, LONG* a5) {
  return Flag({I, 35, P(a1), P(a2), P(a3), P(a4), P(a5)});
}
VNTINTER_API LONG vdc_input_set_enabled_window(LONG a1, LONG a2) { return Flag({I, 36, V(a1), V(a2)}); }
VNTINTER_API LONG vdc_input_get_enabled_window() { return GetValue(I, 37); }
// This pair has neighbouring codes, 40 and 41, and does not follow the plus 16 pattern above.
VNTINTER_API LONG vdc_input_set_y_delay(LONG a1) { return SetValue(I, 40, a1); }
VNTINTER_API LONG vdc_input_get_y_delay() { return GetValue(I, 41); }

// ---- group 5 ----------------------------------------------------------------

VNTINTER_API LONG vdc_output_set_standart(LONG a1) {
  return Flag({O, 1, V(a1), P(&g_outputStandard[0]), P(&g_outputStandard[1]), P(&g_outputStandard[2])});
}
// In this group a getter's code is its setter's plus 1: standard 1 and 2, delay 10 and 11. Code 9,
// the scale, is read only here, which shifts setters from odd to even codes after it.
VNTINTER_API LONG vdc_output_get_standart() { return GetValue(O, 2); }
VNTINTER_API LONG vdc_output_set_slave(LONG a1) { return SetValue(O, 3, a1); }
VNTINTER_API LONG vdc_output_get_slave() { return GetValue(O, 4); }
VNTINTER_API LONG vdc_output_set_rtce(LONG a1) { return SetValue(O, 5, a1); }
VNTINTER_API LONG vdc_output_get_rtce() { return GetValue(O, 6); }
VNTINTER_API LONG vdc_output_set_vtrc(LONG a1) { return SetValue(O, 7, a1); }
VNTINTER_API LONG vdc_output_get_vtrc() { return GetValue(O, 8); }
VNTINTER_API LONG vdc_output_get_scale(LONG* a1, LONG* a2, LONG* a3, LONG* a4) {
  return Flag({O, 9, P(a1), P(a2), P(a3), P(a4)});
}
VNTINTER_API LONG vdc_output_set_delay(LONG a1) { return SetValue(O, 10, a1); }
VNTINTER_API LONG vdc_output_get_delay() { return GetValue(O, 11); }
VNTINTER_API LONG vdc_output_set_phase(LONG a1) { return SetValue(O, 12, a1); }
VNTINTER_API LONG vdc_output_get_phase() { return GetValue(O, 13); }
VNTINTER_API LONG vdc_output_set_freq(LONG a1) { return SetValue(O, 14, a1); }
VNTINTER_API LONG vdc_output_get_freq() { return GetValue(O, 15); }
VNTINTER_API LONG vdc_output_set_pcb_revision(LONG a1) { return SetValue(O, 16, a1); }
VNTINTER_API LONG vdc_output_get_pcb_revision() { return GetValue(O, 17); }
VNTINTER_API LONG vdc_output_set_is_component(LONG a1) { return SetValue(O, 18, a1); }
VNTINTER_API LONG vdc_output_get_is_component() { return GetValue(O, 19); }

// ---- group 6 ----------------------------------------------------------------

VNTINTER_API LONG vdc_source_a_set(LONG a1) { return SetValue(M, 0, a1); }
// Setters 0 to 13 pair with getters 14 to 27, so the getter is the setter plus 14: source b is set
// with 1 and read with 15, the key filter with 13 and 27.
VNTINTER_API LONG vdc_source_b_set(LONG a1) { return SetValue(M, 1, a1); }
VNTINTER_API LONG vdc_writebank_a_set(LONG a1) { return SetValue(M, 2, a1); }
VNTINTER_API LONG vdc_writebank_b_set(LONG a1) { return SetValue(M, 3, a1); }
VNTINTER_API LONG vdc_readbank_a_set(LONG a1) { return SetValue(M, 4, a1); }
VNTINTER_API LONG vdc_readbank_b_set(LONG a1) { return SetValue(M, 5, a1); }
VNTINTER_API LONG vdc_mixer_a_set(LONG a1) { return SetValue(M, 6, a1); }
VNTINTER_API LONG vdc_mixer_b_set(LONG a1) { return SetValue(M, 7, a1); }
VNTINTER_API LONG vdc_mixer_alpha_set(LONG a1) { return SetValue(M, 8, a1); }
VNTINTER_API LONG vdc_mixer_blender_set(LONG a1) { return SetValue(M, 9, a1); }
VNTINTER_API LONG vdc_mixer_border_set(LONG a1) { return SetValue(M, 10, a1); }
VNTINTER_API LONG vdc_key_clipper_set(LONG a1) { return SetValue(M, 11, a1); }
VNTINTER_API LONG vdc_key_mode_set(LONG a1) { return SetValue(M, 12, a1); }
VNTINTER_API LONG vdc_key_filter_set(LONG a1) { return SetValue(M, 13, a1); }
VNTINTER_API LONG vdc_source_a_get() { return GetValue(M, 14); }
VNTINTER_API LONG vdc_source_b_get() { return GetValue(M, 15); }
VNTINTER_API LONG vdc_writebank_a_get() { return GetValue(M, 16); }
VNTINTER_API LONG vdc_writebank_b_get() { return GetValue(M, 17); }
VNTINTER_API LONG vdc_readbank_a_get() { return GetValue(M, 18); }
VNTINTER_API LONG vdc_readbank_b_get() { return GetValue(M, 19); }
VNTINTER_API LONG vdc_mixer_a_get() { return GetValue(M, 20); }
VNTINTER_API LONG vdc_mixer_b_get() { return GetValue(M, 21); }
VNTINTER_API LONG vdc_mixer_alpha_get() { return GetValue(M, 22); }
VNTINTER_API LONG vdc_mixer_blender_get() { return GetValue(M, 23); }
VNTINTER_API LONG vdc_mixer_border_get() { return GetValue(M, 24); }
VNTINTER_API LONG vdc_key_clipper_get() { return GetValue(M, 25); }
VNTINTER_API LONG vdc_key_mode_get() { return GetValue(M, 26); }
VNTINTER_API LONG vdc_key_filter_get() { return GetValue(M, 27); }
// From here the plus 14 pattern ends: border alpha uses 28 and 29, while key off (30, 32) and key
// blender (31, 33) have getters at plus 2.
VNTINTER_API LONG vdc_mixer_border_alpha_set(LONG a1) { return SetValue(M, 28, a1); }
VNTINTER_API LONG vdc_mixer_border_alpha_get() { return GetValue(M, 29); }
VNTINTER_API LONG vdc_key_off_set(LONG a1) { return SetValue(M, 30, a1); }
VNTINTER_API LONG vdc_key_blender_set(LONG a1) { return SetValue(M, 31, a1); }
VNTINTER_API LONG vdc_key_off_get() { return GetValue(M, 32); }
VNTINTER_API LONG vdc_key_blender_get() { return GetValue(M, 33); }
VNTINTER_API LONG vdc_key_color_set(LONG a1, LONG a2, LONG a3) { return Flag({M, 34, V(a1), V(a2), V(a3)}); }

// ---- group 7 ----------------------------------------------------------------

VNTINTER_API LONG vdc_put_video_data(LONG a1, const void* a2, LONG a3, LONG a4) {
  return Flag({D, 0, V(a1), P(a2), V(a3), V(a4)});
}
VNTINTER_API LONG vdc_put_alpha(LONG a1, const void* a2, LONG a3) { return Flag({D, 1, V(a1), P(a2), V(a3)}); }
// The record has the same layout as in vdc_put_video_data, and only the code tells the direction.
// P takes const and writable memory alike, so the pointer type in the signature is what keeps a
// read from being aimed at const data.
VNTINTER_API LONG vdc_get_video_data(LONG a1, void* a2, LONG a3, LONG a4) {
  return Flag({D, 2, V(a1), P(a2), V(a3), V(a4)});
}
// The alpha transfers carry no offset, so the byte count directly follows the address.
VNTINTER_API LONG vdc_get_alpha(LONG a1, void* a2, LONG a3) { return Flag({D, 3, V(a1), P(a2), V(a3)}); }
// No length is sent, so the driver cannot learn of a shorter table from the record.
// vdc_write_new_key_table passes its byte count.
VNTINTER_API LONG vdc_write_key_table(const void* a1) { return Flag({D, 4, P(a1)}); }
VNTINTER_API LONG vdc_put_video_alpha_data(LONG a1, const void* a2, LONG a3, LONG a4) {
  return Flag({D, 5, V(a1), P(a2), V(a3), V(a4)});
}
VNTINTER_API LONG vdc_write_new_key_table(const void* a1, LONG a2) { return Flag({D, 6, P(a1), V(a2)}); }
VNTINTER_API LONG vdc_get_alpha_2(LONG a1, void* a2, LONG a3) { return Flag({D, 7, V(a1), P(a2), V(a3)}); }

// ---- group 10 ---------------------------------------------------------------

namespace {
// Differs from GetValue by a closing 0 word. The record's length is sent along with it, so
// dropping that word would change the request from four words to three.
LONG FifoOwn(W code) {
  LONG own = 0;
  return Own(own, {F, code, P(&own), 0});
}
}  // namespace

// The allocations answer 0 when refused: handing back the size word's own
// address would look like a ring that callers then write into.
VNTINTER_API LONG_PTR vdc_AllocVideoFifo(LONG_PTR a1) {
  // The address is cast directly because V takes a LONG, which would cut a 64-bit address. On
  // success the driver has replaced `a1` through its own address: with the size word at 0x1000 and
  // a ring at 0x7000, the call returns 0x7000, and 0 if refused.
  return Send(Channel::Main, {F, 0, static_cast<W>(a1), P(&a1)}) ? a1 : 0;
}
VNTINTER_API LONG vdc_ReleaseVideoFifo() { return Flag({F, 1}); }
VNTINTER_API LONG vdc_SetFormat(LONG a1, LONG a2, LONG a3, LONG a4) {
  // The answer replaces the width, so a refused vdc_SetFormat(720, 576, ...) returns 720.
  return InOut(a1, {F, 2, V(a1), V(a2), V(a3), V(a4), P(&a1)});
}
VNTINTER_API LONG vdc_GetState() { return FifoOwn(3); }
// The answer replaces the byte count: a refused request for 4096 returns 4096, which must not be
// taken for free space.
VNTINTER_API LONG vdc_CheckFreeSize(LONG a1, LONG a2) { return InOut(a1, {F, 4, V(a1), V(a2), P(&a1), 0}); }
// The record has a byte count but no data address: the data itself goes into the ring obtained
// from vdc_AllocVideoFifo.
VNTINTER_API LONG vdc_AddData(LONG a1, LONG a2, LONG a3, LONG a4) {
  return Flag({F, 5, V(a1), V(a2), V(a3), V(a4), 0});
}
// Run, pause and stop return the word the driver wrote, not a success flag, so 0 may be an answer
// or a refusal.
VNTINTER_API LONG vdc_Run() { return FifoOwn(6); }
VNTINTER_API LONG vdc_Pause() { return FifoOwn(7); }
VNTINTER_API LONG vdc_Stop() { return FifoOwn(8); }
VNTINTER_API LONG vdc_ResetCounter(LONG a1, LONG a2) { return Flag({F, 9, V(a1), V(a2), 0}); }
VNTINTER_API LONG vdc_GetFrameNumber() { return FifoOwn(10); }
// Written out because this record lacks the closing 0 word that FifoOwn adds.
VNTINTER_API LONG vdc_GetTime() {
  LONG own = 0;
  return Own(own, {F, 11, P(&own)});
}
VNTINTER_API LONG vdc_Flush() { return Flag({F, 12, 0}); }
// Works as vdc_AllocVideoFifo does, including the uncut address and the 0 on refusal.
VNTINTER_API LONG_PTR vdc_AllocTitleBuffer(LONG_PTR a1) {
  return Send(Channel::Main, {F, 13, static_cast<W>(a1), P(&a1)}) ? a1 : 0;
}
VNTINTER_API LONG vdc_ReleaseTitleBuffer() { return Flag({F, 14}); }
VNTINTER_API LONG vdc_GetLastFrameNumber() { return FifoOwn(15); }
VNTINTER_API LONG vdc_FlushTail() { return Flag({F, 16, 0}); }
VNTINTER_API LONG vdc_clear_timeouts(LONG a1) { return Flag({F, 17, V(a1)}); }
VNTINTER_API LONG vdc_get_timeouts(LONG a1) { return InOut(a1, {F, 18, V(a1), P(&a1)}); }

// ---- group 13 ---------------------------------------------------------------

VNTINTER_API LONG vdc_SeizeGPI(LONG a1) { return InOut(a1, {G, 0, V(a1), P(&a1)}, Channel::Second); }
VNTINTER_API LONG vdc_FreeGPI(LONG a1) { return InOut(a1, {G, 1, V(a1), P(&a1)}, Channel::Second); }
VNTINTER_API LONG vdc_WaitGPIEvent(LONG a1, LONG a2) {
  return InOut(a1, {G, 2, V(a1), V(a2), P(&a1)}, Channel::Second);
}
// Sent over the main channel while the wait uses the second, so a cancel does not share a channel
// with the wait it is meant to end.
VNTINTER_API LONG vdc_CancelWaitGPIEvent(LONG a1, LONG a2) { return InOut(a1, {G, 3, V(a1), V(a2), P(&a1)}); }
VNTINTER_API LONG vdc_GetGPIInfo(LONG a1, LONG* a2, LONG* a3, LONG* a4, LONG* a5) {
  return Flag({G, 4, V(a1), P(a2), P(a3), P(a4), P(a5)});
}
// The mode comes before the direction here, while vdc_GetGPIInfo lists the direction first; values
// read there must be swapped when passed back.
VNTINTER_API LONG vdc_SetGPIInfo(LONG a1, LONG a2, LONG a3) { return Flag({G, 5, V(a1), V(a2), V(a3)}); }
VNTINTER_API LONG vdc_SetGPIValue(LONG a1, LONG a2) { return Flag({G, 6, V(a1), V(a2)}); }
VNTINTER_API LONG vdc_GetGPIValue(LONG a1) { return InOut(a1, {G, 7, V(a1), P(&a1)}); }
// Goes over the second channel like vdc_WaitGPIEvent, but with code 8 and a closing 0 word; the
// mask is again the place of the answer.
VNTINTER_API LONG vdc_RunAfterWaitGPI(LONG a1, LONG a2) {
  return InOut(a1, {G, 8, V(a1), V(a2), P(&a1), 0}, Channel::Second);
}
// A refused request returns the line number, which must not be read as a count.
VNTINTER_API LONG vdc_GetGPIEventCnt(LONG a1) { return InOut(a1, {G, 9, V(a1), P(&a1)}); }
