// The 158 board procedures that the drawing codecs and the capture driver bind
// from VntInter, in table order, with their argument counts.
#pragma once

// X is a macro of two arguments that the user defines before expanding the list. For X(vdc_put_m,
// 2), board_binding makes a table field of the type of ::vdc_put_m, a check that it takes 2
// arguments, a stub initializer and a lookup of "vdc_put_m", so each name must be both a declared
// global function and the library's export name. Fields and initializers expand from this one list
// and so stay in step. The entries have no separators between them; X supplies its own comma or
// semicolon. An added name also needs kBoardProcCount changed, and a library lacking that name no
// longer counts as bound.
#define VANTOR_CODEC_BOARD_PROCS(X)                                                                                  \
  X(vntdll_status, 0) X(call_vxd, 2) X(open_vxd, 0) X(close_vxd, 0)                                           \
  X(vdc_get_m, 1) X(vdc_put_m, 2) X(vdc_get_status_ext, 1) X(vdc_write_i2c, 3) X(vdc_read_i2c, 3)              \
  X(vdc_init_video_xilinx, 2) X(vdc_init_interface_xilinx, 2) X(vdc_init_vantor, 0) X(vdc_get_counters, 2)     \
  X(vdc_start_tiks, 0) X(vdc_put_lb_word, 2) X(vdc_get_lb_word, 1) X(vdc_stop_tiks, 0)                         \
  X(vdc_set_user_bits, 1) X(vdc_clr_user_bits, 1) X(vdc_get_user_bits, 0) X(vdc_register, 1)                  \
  X(vdc_is_registered, 1) X(vdc_unregister, 1) X(vdc_unregister_all, 0)                                       \
  X(vdc_input_get_caps, 4) X(vdc_input_set_standart, 1) X(vdc_input_set_type, 1) X(vdc_input_set_vtrc, 1)     \
  X(vdc_input_set_vpref, 1) X(vdc_input_set_vcross, 1) X(vdc_input_set_vhue, 1) X(vdc_input_set_vsat, 1)      \
  X(vdc_input_set_vbright, 1) X(vdc_input_set_vcontr, 1) X(vdc_input_set_vcory, 1) X(vdc_input_set_vaper, 1)  \
  X(vdc_input_set_vband, 1) X(vdc_input_set_vnoise, 1) X(vdc_input_set_gain_lock, 1)                          \
  X(vdc_input_get_defs, 3) X(vdc_input_set_scale, 4) X(vdc_input_get_standart, 0) X(vdc_input_get_type, 0)    \
  X(vdc_input_get_vtrc, 0) X(vdc_input_get_vpref, 0) X(vdc_input_get_vcross, 0) X(vdc_input_get_vhue, 0)      \
  X(vdc_input_get_vsat, 0) X(vdc_input_get_vbright, 0) X(vdc_input_get_vcontr, 0) X(vdc_input_get_vcory, 0)   \
  X(vdc_input_get_vaper, 0) X(vdc_input_get_vband, 0) X(vdc_input_get_vnoise, 0)                              \
  X(vdc_input_get_gain_lock, 0) X(vdc_input_get_scale, 4) X(vdc_input_get_y_delay, 0)                         \
  X(vdc_input_set_y_delay, 1) X(vdc_input_get_type_list, 0) X(vdc_input_set_vxpos_vypos, 2)                   \
  X(vdc_input_get_type_string, 0) X(vdc_input_get_source, 5) X(vdc_input_set_enabled_window, 2)               \
  X(vdc_input_get_enabled_window, 0)                                                                          \
  X(vdc_output_set_standart, 1) X(vdc_output_get_standart, 0) X(vdc_output_set_slave, 1)                     \
  X(vdc_output_get_slave, 0) X(vdc_output_set_rtce, 1) X(vdc_output_get_rtce, 0) X(vdc_output_set_vtrc, 1)    \
  X(vdc_output_get_vtrc, 0) X(vdc_output_set_delay, 1) X(vdc_output_get_delay, 0)                             \
  X(vdc_output_set_is_component, 1) X(vdc_output_get_is_component, 0) X(vdc_output_set_freq, 1)               \
  X(vdc_output_get_freq, 0) X(vdc_output_set_phase, 1) X(vdc_output_get_phase, 0)                             \
  X(vdc_output_set_pcb_revision, 1) X(vdc_output_get_pcb_revision, 0) X(vdc_output_get_scale, 4)              \
  X(vxd_get_id, 0) X(vdc_get_version, 0) X(vdc_get_status, 0)                                                 \
  X(vdc_source_a_set, 1) X(vdc_source_b_set, 1) X(vdc_writebank_a_set, 1) X(vdc_writebank_b_set, 1)          \
  X(vdc_readbank_a_set, 1) X(vdc_readbank_b_set, 1) X(vdc_mixer_a_set, 1) X(vdc_mixer_b_set, 1)               \
  X(vdc_mixer_alpha_set, 1) X(vdc_mixer_blender_set, 1) X(vdc_mixer_border_set, 1)                            \
  X(vdc_mixer_border_alpha_set, 1) X(vdc_key_clipper_set, 1) X(vdc_key_mode_set, 1) X(vdc_key_filter_set, 1)  \
  X(vdc_source_a_get, 0) X(vdc_source_b_get, 0) X(vdc_writebank_a_get, 0) X(vdc_writebank_b_get, 0)          \
  X(vdc_readbank_a_get, 0) X(vdc_readbank_b_get, 0) X(vdc_mixer_a_get, 0) X(vdc_mixer_b_get, 0)               \
  X(vdc_mixer_alpha_get, 0) X(vdc_mixer_blender_get, 0) X(vdc_mixer_border_get, 0)                            \
  X(vdc_mixer_border_alpha_get, 0) X(vdc_key_clipper_get, 0) X(vdc_key_mode_get, 0) X(vdc_key_filter_get, 0)  \
  X(vdc_key_off_set, 1) X(vdc_key_blender_set, 1) X(vdc_key_color_set, 3) X(vdc_key_off_get, 0)              \
  X(vdc_key_blender_get, 0)                                                                                   \
  X(vdc_put_video_data, 4) X(vdc_put_video_alpha_data, 4) X(vdc_put_alpha, 3) X(vdc_get_video_data, 4)       \
  X(vdc_get_alpha, 3) X(vdc_get_alpha_2, 3) X(vdc_write_key_table, 1) X(vdc_write_new_key_table, 2)           \
  X(vdc_AllocVideoFifo, 1) X(vdc_ReleaseVideoFifo, 0) X(vdc_AllocTitleBuffer, 1) X(vdc_ReleaseTitleBuffer, 0) \
  X(vdc_SetFormat, 4) X(vdc_GetState, 0) X(vdc_CheckFreeSize, 2) X(vdc_AddData, 4) X(vdc_Run, 0)              \
  X(vdc_Pause, 0) X(vdc_Stop, 0) X(vdc_ResetCounter, 2) X(vdc_GetFrameNumber, 0)                              \
  X(vdc_GetLastFrameNumber, 0) X(vdc_GetTime, 0) X(vdc_Flush, 0) X(vdc_FlushTail, 0)                          \
  X(vdc_clear_timeouts, 1) X(vdc_get_timeouts, 1)                                                             \
  X(vdc_SeizeGPI, 1) X(vdc_FreeGPI, 1) X(vdc_WaitGPIEvent, 2) X(vdc_RunAfterWaitGPI, 2)                       \
  X(vdc_CancelWaitGPIEvent, 2) X(vdc_GetGPIInfo, 5) X(vdc_SetGPIInfo, 3) X(vdc_SetGPIValue, 2)                \
  X(vdc_GetGPIValue, 1) X(vdc_GetGPIEventCnt, 1)
