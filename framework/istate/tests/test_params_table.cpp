// The generated parameter table against the instrument's own counts, layout and defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/happenings.h"
#include "generated/params/istate_params.h"

namespace {

// Holds the generated table inst_istate to fixed numbers: header values, per-type counts,
// accessors, block layout, dimensions, defaults and region lists. The tests only read the table,
// so they need no fixture and can run in any order. Lookups by number go through parm, a plain
// array index without a bounds check, so callers must stay below 497. The default readers follow a
// descriptor to its block's default image and step to the wanted element. Adding or removing a
// parameter moves counts, identifier ranges and block sizes together, so several tests then need
// new numbers at once.
const Is_IdStruct* parm(uint16_t id) { return inst_istate.parms->parms[id]; }

// Reads one default element from the raw bytes of the parameter's block: block start, plus offset,
// plus size times element. For a double at offset 16, element 3 is read at byte 16 + 8 * 3 = 40.
// The copy takes sizeof(T) bytes while the step uses d->size, so T must have the stored width (a
// boolean is read as uint8_t). Neither the type nor the element number is checked here.
template <class T>
T defaultOf(const Is_IdStruct* d, int element) {
  T v;
  // Copying the bytes avoids the aliasing and alignment rules that dereferencing a T* into the
  // block would have to meet.
  std::memcpy(&v, static_cast<const unsigned char*>(d->block->defaults) + d->offset +
                      d->size * element,
              sizeof v);
  return v;
}

std::string defaultText(const Is_IdStruct* d, int element) {
  const char* p = static_cast<const char*>(d->block->defaults) + d->offset + d->size * element;
  // The length is bounded by the field, so a default without a terminator yields d->size
  // characters instead of running on into the next field.
  return std::string(p, strnlen(p, d->size));
}

TEST(ParamsTable, InformationTableHeader) {
  EXPECT_EQ(inst_istate.head.version(&inst_istate), 310);
  EXPECT_EQ(inst_istate.head.fail(&inst_istate), hap_fail);
  EXPECT_EQ(inst_istate.version, 310u);
  EXPECT_EQ(inst_istate.second, 404u);
  EXPECT_EQ(inst_istate.groupCount, 5);
  EXPECT_EQ(inst_istate.blockCount, 10);
  EXPECT_EQ(inst_istate.debugPrint, nullptr);
  ASSERT_NE(inst_istate.parms, nullptr);
  EXPECT_EQ(inst_istate.parms->count, 497);
  EXPECT_EQ(inst_istate.parms->next, nullptr);
  EXPECT_EQ(IS_PARAMETER_COUNT, 497);  // with the GPIB address's two limit companions
  // A name's position is the group number that blocks carry: BlocksAndIdentifierRanges expects
  // group 1 for GROUP_nvramFPGroup, and index 1 here is nvramFPHandle.
  const char* groups[] = {"scumMemoryHandle", "nvramFPHandle", "nvramNonFPHandle", "ramFPHandle",
                          "ramNonFPHandle"};
  for (int g = 0; g < 5; ++g) EXPECT_STREQ(inst_istate.groupNames[g], groups[g]);
}

TEST(ParamsTable, DescriptorCountsPerType) {
  // The counts add up to the 497 descriptors. Because whole maps are compared, a type without an
  // entry here also fails the test: it adds a key that expected does not have.
  const std::map<int, int> expected = {
      {nox_F64, 179}, {nox_ENUM, 86}, {nox_I32, 78}, {nox_U32, 9}, {nox_BOOLEAN, 69},
      {nox_U16, 31},  {nox_I16, 9},   {nox_STRING, 14}, {nox_U8, 11}, {nox_I8, 1},
      {nox_F32, 8},   {nox_I64, 2}};
  std::map<int, int> counted;
  for (uint16_t id = 0; id < 497; ++id) {
    // Must be an assertion: the following lines dereference the descriptor.
    ASSERT_NE(parm(id), nullptr) << id;
    EXPECT_EQ(parm(id)->id, id);
    EXPECT_EQ(parm(id)->kind, IS_KIND_ACCESSOR) << id;
    ++counted[parm(id)->type];
  }
  EXPECT_EQ(counted, expected);
}

TEST(ParamsTable, EveryTypeHasItsStandardAccessorsAndSize) {
  struct Case {
    uint8_t type;
    Is_Getter get;
    Is_Setter set;
    uint32_t size;  // 0: strings, 15 to 80
  };
  // Signed and unsigned integers of one width share an accessor pair. Enumerations have a pair of
  // their own although they are as wide as nox_I32, so size alone does not tell which accessors
  // belong to a type.
  const Case cases[] = {
      {nox_I8, isv_stdGvalueInt8, isv_stdSvalueInt8, 1},
      {nox_U8, isv_stdGvalueInt8, isv_stdSvalueInt8, 1},
      {nox_I16, isv_stdGvalueInt16, isv_stdSvalueInt16, 2},
      {nox_U16, isv_stdGvalueInt16, isv_stdSvalueInt16, 2},
      {nox_I32, isv_stdGvalueInt32, isv_stdSvalueInt32, 4},
      {nox_U32, isv_stdGvalueInt32, isv_stdSvalueInt32, 4},
      {nox_I64, isv_stdGvalueMemcpy, isv_stdSvalueMemcpy, 8},
      {nox_F32, isv_stdGvalueFloat32, isv_stdSvalueFloat32, 4},
      {nox_F64, isv_stdGvalueFloat64, isv_stdSvalueFloat64, 8},
      {nox_BOOLEAN, isv_stdGvalueBoolean, isv_stdSvalueBoolean, 1},
      {nox_ENUM, isv_stdGvalueGEnum, isv_stdSvalueGEnum, 4},
      {nox_STRING, isv_stdGvalueStrncpy, isv_stdSvalueStrncpy, 0},
  };
  for (uint16_t id = 0; id < 497; ++id) {
    const Is_IdStruct* d = parm(id);
    const Case* c = nullptr;
    for (const Case& k : cases)
      if (k.type == d->type) c = &k;
    // A type code without a row leaves c null and ends the test here, so a new value type needs
    // its row in cases first.
    ASSERT_NE(c, nullptr) << id;
    EXPECT_EQ(d->get, c->get) << id;
    EXPECT_EQ(d->set, c->set) << id;
    if (c->size) {
      EXPECT_EQ(d->size, c->size) << id;
    } else {
      EXPECT_GE(d->size, 15u) << id;
      EXPECT_LE(d->size, 80u) << id;
    }
  }
}

TEST(ParamsTable, BlocksAndIdentifierRanges) {
  struct Case {
    const Is_GroupStruct* block;
    uint16_t number, group;
    uint32_t size;
    uint16_t firstId, lastId;
    Is_SignalFunction signal;
  };
  // The identifier ranges follow each other without a gap from 0 to 496, so together with the
  // check of d->block below they place each parameter in exactly one block.
  const Case cases[] = {
      {GROUP_mime_SystemHardkey_comms_save, 0, 1, 152, 0, 27, istate_nvramFPGroupSignal},
      {GROUP_mime_SystemHardkey_comms_nosave, 1, 1, 4, 28, 28, istate_nvramFPGroupSignal},
      {GROUP_mime_Brenlow_Channel_save, 2, 1, 4, 29, 29, istate_nvramFPGroupSignal},
      {GROUP_mime_Brenlow_Channel_nosave, 3, 1, 4, 30, 30, istate_nvramFPGroupSignal},
      {GROUP_TestingAllScumSuds, 4, 0, 72, 31, 42, nullptr},
      {GROUP_testGroup, 5, 1, 1, 43, 43, nullptr},
      {GROUP_nvramNonFPGroup, 6, 2, 1224, 44, 148, nullptr},
      {GROUP_nvramFPGroup, 7, 1, 1872, 149, 287, istate_nvramFPGroupSignal},
      {GROUP_ramNonFPGroup, 8, 4, 1720, 288, 460, nullptr},
      {GROUP_ramFPGroup, 9, 3, 208, 461, 496, istate_ramFPGroupSignal},
  };
  ASSERT_EQ(inst_istate.blockList.count, 10);
  // The list has one entry beyond its count, a null that ends it.
  EXPECT_EQ(inst_istate.blockList.blocks[10], nullptr);
  EXPECT_EQ(inst_istate.blockList.next, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(c.block->blockNumber, c.number);
    EXPECT_EQ(inst_istate.blockList.blocks[c.number], c.block);
    EXPECT_EQ(c.block->group, c.group);
    EXPECT_EQ(c.block->size, c.size);
    EXPECT_EQ(c.block->signal, c.signal);
    ASSERT_NE(c.block->defaults, nullptr);
    // First byte after the previous parameter of this block; it starts again at 0 for each block
    // because offsets are relative to the block.
    uint32_t end = 0;
    for (uint16_t id = 0; id < 497; ++id) {
      const Is_IdStruct* d = parm(id);
      const bool inside = id >= c.firstId && id <= c.lastId;
      // Compares two truth values, so it fails both for a parameter missing from its block and for
      // a foreign one that points into it.
      EXPECT_EQ(d->block == c.block, inside) << id;
      if (!inside) continue;
      // Offsets follow identifier order without overlap, inside the block.
      EXPECT_GE(d->offset, end) << id;
      // Eight doubles at offset 64 move end to 64 + 8 * 8 = 128. The next parameter may start at
      // 128 or later: padding passes, overlap fails.
      end = d->offset + d->size * uint32_t(is_elementCount(d));
      EXPECT_LE(end, c.size) << id;
      if (d->type != nox_STRING) {
        // Numbers must lie on a multiple of their own size: a double at offset 12 fails, since 12
        // % 8 is 4. A string's size is its field length and says nothing about alignment.
        EXPECT_EQ(d->offset % d->size, 0u) << id;
      }
    }
  }
}

TEST(ParamsTable, NamedDescriptorsHaveTheirIdentifiers) {
  struct Case {
    const Is_IdStruct* d;
    uint16_t id;
  };
  // An identifier inserted or dropped shifts those behind it, so the first failing row tells
  // roughly where the numbering moved.
  const Case cases[] = {
      {IST_mime_SystemHardkey_comms_dhcp, 0},     {IST_mime_SystemHardkey_comms_peakA, 27},
      {IST_systemHKeyComms_Dummy, 28},            {IST_std_freqMult32, 31},
      {IST_std_SpeedOfLightF64, 42},              {IST_is_int8, 43},
      {IST_using_alternate_manufacString, 44},    {IST_battery_discharge_rate, 148},
      {IST_lanIpAddressStr, 149},                 {IST_sensor_cal_offset_peak_ChB, 287},
      {IST_serial_fp_state, 288},                 {IST_V2P_currIndex, 460},
      {IST_linear_editing_value, 461},            {IST_placeHolder, 494},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.d->id, c.id);
    // Compares addresses: the named constant and the table slot must be the same object, not two
    // equal copies.
    EXPECT_EQ(parm(c.id), c.d);
  }
}

TEST(ParamsTable, DimensionRecords) {
  ASSERT_NE(IST_calc_lim_fail->dims, nullptr);
  EXPECT_EQ(IST_calc_lim_fail->dims->count, 1);
  EXPECT_EQ(IST_calc_lim_fail->dims->dim[0].stride, 1u);
  EXPECT_EQ(IST_calc_lim_fail->dims->dim[0].extent, 4);

  // Strides count elements, not bytes, and the last index runs fastest. In this two by four array,
  // element [1][2] is number 1 * 4 + 2 * 1 = 6 of 8.
  const Is_DimStruct* g = IST_sense_timeGatingStart->dims;
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->count, 2);
  EXPECT_EQ(g->dim[0].stride, 4u);
  EXPECT_EQ(g->dim[0].extent, 2);
  EXPECT_EQ(g->dim[1].stride, 1u);
  EXPECT_EQ(g->dim[1].extent, 4);
  EXPECT_EQ(is_elementCount(IST_sense_timeGatingStart), 8);

  const Is_DimStruct* m = IST_calc_measMode->dims;  // enum[5][2]
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->count, 2);
  EXPECT_EQ(m->dim[0].stride, 2u);
  EXPECT_EQ(m->dim[0].extent, 5);
  EXPECT_EQ(m->dim[1].extent, 2);

  // A null dims marks a scalar, which counts as one element; code that walks dimensions has to
  // test for it first.
  EXPECT_EQ(IST_trig_output->dims, nullptr);
  EXPECT_EQ(is_elementCount(IST_trig_output), 1);
  EXPECT_EQ(is_elementCount(IST_cf_tableOnOffChA), 21);
}

TEST(ParamsTable, DefaultsSpotChecks) {
  // The defaults are stored constants, not computed results, so they are compared exactly and
  // without a tolerance.
  EXPECT_EQ(defaultOf<double>(IST_sense_timeGatingLength, 0), 0.0001);
  EXPECT_EQ(defaultOf<double>(IST_sense_timeGatingLength, 3), 0.0);
  EXPECT_EQ(defaultOf<double>(IST_sense_timeGatingLength, 4), 0.0001);
  EXPECT_EQ(defaultOf<double>(IST_trig_level, 1), 0.0009999999999999998);
  EXPECT_EQ(defaultOf<double>(IST_final_measurement, 3), -9.91e37);
  EXPECT_EQ(defaultOf<double>(IST_trig_hysteresis_max, 0), 1.9952723);
  EXPECT_EQ(defaultOf<double>(IST_offset_dbaw, 0), -180.0);
  EXPECT_EQ(defaultOf<float>(IST_ccdf_max, 1), 50.0f);
  EXPECT_EQ(defaultOf<float>(IST_quigglePathGain, 0), 2400.0f);
  EXPECT_EQ(defaultOf<uint32_t>(IST_sensor_cal_offset_ChA, 0), 719036886u);
  EXPECT_EQ(defaultOf<uint32_t>(IST_sensor_cal_offset_ChB, 10), 65536u);
  EXPECT_EQ(defaultOf<int32_t>(IST_sensor_zero_upper_ChA, 7), -11530);
  EXPECT_EQ(defaultOf<int32_t>(IST_sensor_zero_peak_ChB, 3), -1000000000);
  EXPECT_EQ(defaultOf<int32_t>(IST_ddtTokens, 0), 2);
  EXPECT_EQ(defaultOf<int32_t>(IST_ddtTokens, 9), 1);
  EXPECT_EQ(defaultOf<int32_t>(IST_calc_feedChannel, 2), 1);
  EXPECT_EQ(defaultOf<int32_t>(IST_calc_feedChannel, 4), 0);
  EXPECT_EQ(defaultOf<int32_t>(IST_disp_selected_meas, 1), 1);
  EXPECT_EQ(defaultOf<int32_t>(IST_tamsel_trig_source_tmp, 1), 2);
  EXPECT_EQ(defaultOf<int32_t>(IST_qxibAddress, 0), 13);
  EXPECT_EQ(defaultOf<uint16_t>(IST_syst_comm_telnet_portNo, 0), 23);
  EXPECT_EQ(defaultOf<int16_t>(IST_ccdfFullMarker2_Xpos, 0), 283);
  EXPECT_EQ(defaultOf<uint8_t>(IST_number_of_channels, 0), 2);
  EXPECT_EQ(defaultOf<uint8_t>(IST_calc_gateNumber, 7), 1);
  EXPECT_EQ(defaultOf<uint8_t>(IST_diag_bist_post, 0), 1);
  EXPECT_EQ(defaultOf<uint8_t>(IST_calc_lim_fail, 3), 0);

  EXPECT_EQ(defaultText(IST_alternate_manufacString, 0), "Morvane Technologies");
  EXPECT_EQ(defaultText(IST_alternate_modelString, 0), "Q7732A");
  EXPECT_EQ(defaultText(IST_calc_math_expr, 1), "(SENS2)");
  EXPECT_EQ(defaultText(IST_calc_math_expr, 2), "(SENS1)");
  EXPECT_EQ(defaultText(IST_fastModeSave_calc_math_expr, 3), "(SENSe2)");
  EXPECT_EQ(defaultText(IST_lanIpAddressStr, 0), "000.000.000.000");
  EXPECT_EQ(defaultText(IST_lanDomainNameStr, 0), " ");
  EXPECT_EQ(defaultText(IST_det_identity, 0), "Vesk");
  const std::string host = defaultText(IST_lanHostNameStr, 0);
  EXPECT_NE(host.find("Q7732A"), std::string::npos);
  // Needs a name of at least five characters; with fewer the subtraction wraps and substr throws
  // std::out_of_range, which fails the test as well.
  EXPECT_EQ(host.substr(host.size() - 5), "?????");
  // At most 14 characters: the six of the model and the five question marks leave room for three
  // more.
  EXPECT_LT(host.size(), 15u);
}

TEST(ParamsTable, EveryStringDefaultIsTerminatedInsideItsField) {
  for (uint16_t id = 0; id < 497; ++id) {
    const Is_IdStruct* d = parm(id);
    if (d->type != nox_STRING) continue;
    for (int e = 0; e < is_elementCount(d); ++e) {
      const char* p = static_cast<const char*>(d->block->defaults) + d->offset + d->size * e;
      // strnlen returns d->size when it finds no terminator, so the strict comparison demands one.
      // In a 15-byte field a text of 14 characters passes and one of 15 fails.
      EXPECT_LT(strnlen(p, d->size), d->size) << id << "[" << e << "]";
    }
  }
}

TEST(ParamsTable, BooleanDefaultsAreZeroOrOne) {
  for (uint16_t id = 0; id < 497; ++id) {
    const Is_IdStruct* d = parm(id);
    if (d->type != nox_BOOLEAN) continue;
    // Read as unsigned, so a byte of 0xFF counts as 255 and fails rather than passing as -1.
    for (int e = 0; e < is_elementCount(d); ++e) EXPECT_LE(defaultOf<uint8_t>(d, e), 1) << id;
  }
}

TEST(ParamsTable, Regions) {
  struct Case {
    const Is_RegionStruct* region;
    std::vector<const Is_GroupStruct*> blocks;
  };
  // The order inside each list matters, because the blocks are compared index by index.
  const Case cases[] = {
      {REG_nvramRegion, {GROUP_nvramFPGroup, GROUP_nvramNonFPGroup}},
      {REG_ramRegion, {GROUP_ramFPGroup, GROUP_ramNonFPGroup}},
      {REG_mime_SystemHardkey_comms_preset,
       {GROUP_mime_SystemHardkey_comms_save, GROUP_mime_SystemHardkey_comms_nosave}},
      {REG_mime_SystemHardkey_comms_save, {GROUP_mime_SystemHardkey_comms_save}},
      {REG_mime_SystemHardkey_comms_nosave, {GROUP_mime_SystemHardkey_comms_nosave}},
      {REG_mime_Brenlow_Channel_preset,
       {GROUP_mime_Brenlow_Channel_save, GROUP_mime_Brenlow_Channel_nosave}},
      {REG_mime_Brenlow_Channel_save, {GROUP_mime_Brenlow_Channel_save}},
      {REG_mime_Brenlow_Channel_nosave, {GROUP_mime_Brenlow_Channel_nosave}},
      {REG_TestingAllScumSuds, {GROUP_TestingAllScumSuds}},
  };
  for (const Case& c : cases) {
    // Ends the test on a wrong count, before the loop could read beyond a shorter block list.
    ASSERT_EQ(c.region->count, c.blocks.size());
    for (size_t i = 0; i < c.blocks.size(); ++i) EXPECT_EQ(c.region->blocks[i], c.blocks[i]);
    // As in the block list, a null follows the last entry, so a region can be walked by count or
    // up to the null.
    EXPECT_EQ(c.region->blocks[c.blocks.size()], nullptr);
    EXPECT_EQ(c.region->next, nullptr);
  }
}

}  // namespace
