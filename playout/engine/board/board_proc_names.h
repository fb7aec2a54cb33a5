// The board procedures the playout program binds by name.
#pragma once

// The names the program binds: every export of the library except call_vxd_2,
// vdc_define_context and vdc_switch_context.
#define VANTOR_ENGINE_BOARD_PROCS(X)                                                                                  \
  X(vntdll_status) X(call_vxd) X(open_vxd) X(close_vxd)                                                        \
  X(vdc_get_m) X(vdc_put_m) X(vdc_get_status_ext) X(vdc_write_i2c) X(vdc_read_i2c) X(vdc_init_video_xilinx)    \
  X(vdc_init_interface_xilinx) X(vdc_init_vantor) X(vdc_get_counters) X(vdc_start_tiks) X(vdc_stop_tiks)       \
  X(vdc_put_lb_word) X(vdc_get_lb_word) X(vdc_set_user_bits) X(vdc_clr_user_bits) X(vdc_get_user_bits)         \
  X(vdc_register) X(vdc_is_registered) X(vdc_unregister) X(vdc_unregister_all) X(vdc_get_diags)                \
  X(vxd_get_id) X(vdc_get_version) X(vdc_get_status)                                                           \
  X(vdc_input_get_caps) X(vdc_input_set_standart) X(vdc_input_set_type) X(vdc_input_set_vtrc)                  \
  X(vdc_input_set_vpref) X(vdc_input_set_vcross) X(vdc_input_set_vhue) X(vdc_input_set_vsat)                   \
  X(vdc_input_set_vbright) X(vdc_input_set_vcontr) X(vdc_input_set_vcory) X(vdc_input_set_vaper)               \
  X(vdc_input_set_vband) X(vdc_input_set_vnoise) X(vdc_input_set_gain_lock) X(vdc_input_get_defs)              \
  X(vdc_input_set_scale) X(vdc_input_get_standart) X(vdc_input_get_type) X(vdc_input_get_vtrc)                 \
  X(vdc_input_get_vpref) X(vdc_input_get_vcross) X(vdc_input_get_vhue) X(vdc_input_get_vsat)                   \
  X(vdc_input_get_vbright) X(vdc_input_get_vcontr) X(vdc_input_get_vcory) X(vdc_input_get_vaper)               \
  X(vdc_input_get_vband) X(vdc_input_get_vnoise) X(vdc_input_get_gain_lock) X(vdc_input_get_scale)             \
  X(vdc_input_get_type_list) X(vdc_input_set_vxpos_vypos) X(vdc_input_get_type_string) X(vdc_input_get_source) \
  X(vdc_input_set_enabled_window) X(vdc_input_get_enabled_window) X(vdc_input_set_y_delay)                     \
  X(vdc_input_get_y_delay)                                                                                     \
  X(vdc_output_set_standart) X(vdc_output_get_standart) X(vdc_output_set_slave) X(vdc_output_get_slave)        \
  X(vdc_output_set_rtce) X(vdc_output_get_rtce) X(vdc_output_set_vtrc) X(vdc_output_get_vtrc)                  \
  X(vdc_output_get_scale) X(vdc_output_set_delay) X(vdc_output_get_delay) X(vdc_output_set_phase)              \
  X(vdc_output_get_phase) X(vdc_output_set_freq) X(vdc_output_get_freq) X(vdc_output_set_pcb_revision)         \
  X(vdc_output_get_pcb_revision) X(vdc_output_set_is_component) X(vdc_output_get_is_component)                 \
  X(vdc_source_a_set) X(vdc_source_b_set) X(vdc_writebank_a_set) X(vdc_writebank_b_set)                        \
  X(vdc_readbank_a_set) X(vdc_readbank_b_set) X(vdc_mixer_a_set) X(vdc_mixer_b_set) X(vdc_mixer_alpha_set)     \
  X(vdc_mixer_blender_set) X(vdc_mixer_border_set) X(vdc_key_clipper_set) X(vdc_key_mode_set)                  \
  X(vdc_key_filter_set) X(vdc_source_a_get) X(vdc_source_b_get) X(vdc_writebank_a_get)                         \
  X(vdc_writebank_b_get) X(vdc_readbank_a_get) X(vdc_readbank_b_get) X(vdc_mixer_a_get) X(vdc_mixer_b_get)     \
  X(vdc_mixer_alpha_get) X(vdc_mixer_blender_get) X(vdc_mixer_border_get) X(vdc_key_clipper_get)               \
  X(vdc_key_mode_get) X(vdc_key_filter_get) X(vdc_mixer_border_alpha_set) X(vdc_mixer_border_alpha_get)        \
  X(vdc_key_off_set) X(vdc_key_blender_set) X(vdc_key_off_get) X(vdc_key_blender_get) X(vdc_key_color_set)     \
  X(vdc_put_video_data) X(vdc_put_alpha) X(vdc_get_video_data) X(vdc_get_alpha) X(vdc_write_key_table)         \
  X(vdc_put_video_alpha_data) X(vdc_write_new_key_table) X(vdc_get_alpha_2)                                    \
  X(vdc_AllocVideoFifo) X(vdc_ReleaseVideoFifo) X(vdc_SetFormat) X(vdc_GetState) X(vdc_CheckFreeSize)          \
  X(vdc_AddData) X(vdc_Run) X(vdc_Pause) X(vdc_Stop) X(vdc_ResetCounter) X(vdc_GetFrameNumber) X(vdc_GetTime)  \
  X(vdc_Flush) X(vdc_AllocTitleBuffer) X(vdc_ReleaseTitleBuffer) X(vdc_GetLastFrameNumber) X(vdc_FlushTail)    \
  X(vdc_clear_timeouts) X(vdc_get_timeouts)                                                                    \
  X(vdc_SeizeGPI) X(vdc_FreeGPI) X(vdc_WaitGPIEvent) X(vdc_CancelWaitGPIEvent) X(vdc_GetGPIInfo)               \
  X(vdc_SetGPIInfo) X(vdc_SetGPIValue) X(vdc_GetGPIValue) X(vdc_RunAfterWaitGPI) X(vdc_GetGPIEventCnt)
