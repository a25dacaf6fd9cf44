#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "API/OpDef/Reference/Validation/src/ValidationCommon.hpp"
#include "CPU/OpValidation/src/CpuOpValidator.hpp"
#include "CPU/src/CpuOps/BuiltinOps.hpp"
#include "CPU/src/CpuOps/ElementWiseNodes.hpp"
#include "CPU/src/CpuOps/OpRegistry.hpp"
#include "support/GraphFixture.hpp"
#include "tensorflow/lite/kernels/kernel_util.h"

using brel_test::OpBuilder;

namespace {

// The op table as the tests read it.
struct TableRow {
  const char* type;
  bool hasNodeClass;
  TfLiteRegistration* (*kernel)();
  const char* kernelName;
};

const TableRow kTable[] = {
#define VYN_BUILTIN_OP(Type, KernelSet, KERNEL) \
  {#Type, false, &::tflite::ops::KernelSet::Register_##KERNEL, #KERNEL},
#define VYN_BUILTIN_NODE(Type, NodeClass, KernelSet, KERNEL) \
  {#Type, true, &::tflite::ops::KernelSet::Register_##KERNEL, #KERNEL},
#include "CPU/src/CpuOps/BuiltinOps.def"
};

using vyn::cpu::kBuiltinOpCount;

std::string g_reported;
void captureReport(TfLiteContext*, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  g_reported = text;
}

// True for the "not implemented" stand-in a kernel source left out of the build leaves behind:
// no init or free, one function as prepare and invoke, and that function reports NAME not
// implemented (it reads no node, so it is called without one).
bool isStandIn(const TfLiteRegistration& r, const std::string& name) {
  if (r.init || r.free || r.prepare != r.invoke || !r.prepare) return false;
  TfLiteContext context{};
  context.ReportError = captureReport;
  g_reported.clear();
  return r.prepare(&context, nullptr) != kTfLiteOk && g_reported == name + " not implemented";
}

TfLiteStatus fakePending(TfLiteContext* context, TfLiteNode*) {
  context->ReportError(context, "%s not implemented", "FAKE");
  return kTfLiteError;
}

class OpRegistryTest : public brel_test::GraphFixture {};

TEST(OpTableTest, RowsUseEachKernelOnceAndTheDetectorSeesAStandIn) {
  ASSERT_EQ(std::size(kTable), kBuiltinOpCount);
  std::set<std::string> types;
  std::set<const TfLiteRegistration*> kernels;
  for (const TableRow& row : kTable) {
    types.insert(row.type);
    EXPECT_EQ(row.kernel(), row.kernel()) << row.type;
    kernels.insert(row.kernel());
  }
  EXPECT_EQ(types.size(), kBuiltinOpCount);
  EXPECT_EQ(kernels.size(), kBuiltinOpCount);

  TfLiteRegistration fake = tflite::MakeRegistration(nullptr, nullptr, fakePending, fakePending);
  EXPECT_TRUE(isStandIn(fake, "FAKE"));
  EXPECT_FALSE(isStandIn(fake, "OTHER"));
}

// Each row needs a reference validator and a CPU validator (without either, addNode answers a
// validation code instead of making the node) and, with a node class, a kernel of its own.
TEST(OpTableTest, EveryRowHasBothValidatorsAndEveryNodeClassARealKernel) {
  auto validators = vyn::cpu::buildCpuValidatorMap();
  const vyn::cpu::ReferenceValidator reference;
  size_t withNode = 0;
  for (const TableRow& row : kTable) {
    EXPECT_NE(reference.findValidator(row.type), nullptr) << row.type << ": no reference validator";
    auto it = validators->find(row.type);
    ASSERT_NE(it, validators->end()) << row.type << ": no CPU validator";
    EXPECT_NE(it->second, nullptr) << row.type;
    if (!row.hasNodeClass) continue;
    ++withNode;
    EXPECT_FALSE(isStandIn(*row.kernel(), row.kernelName))
        << row.type << ": Register_" << row.kernelName << " is the stand-in";
  }
  EXPECT_EQ(validators->size(), kBuiltinOpCount);
  EXPECT_GT(withNode, 0u);
}

TEST_F(OpRegistryTest, TypesWithoutANodeClassAnswer1000AtAddNode) {
  contextTensor(1, {4}, VYN_DATATYPE_FLOAT_32);
  tensor(2, {4});
  for (const TableRow& row : kTable) {
    if (row.hasNodeClass) continue;
    brel_test::LogCapture::clear();
    OpBuilder b(row.type, "n");
    b.inId(1).outId(2);
    EXPECT_EQ(VynGraph_addNode(m_graph, b.config()), VYN_COMMON_ERROR_NOT_SUPPORTED) << row.type;
    EXPECT_EQ(errorsContaining(std::string("getNode Unsupported Node Type : ") + row.type), 1u)
        << row.type;
  }
}

TEST_F(OpRegistryTest, HoldsTheTableInItsOrderAndListsIt) {
  const auto& registry = vyn::cpu::nodeCreatorRegistry();
  ASSERT_EQ(vyn::cpu::builtinOpCount(), kBuiltinOpCount);
  for (size_t i = 0; i < kBuiltinOpCount; ++i) {
    EXPECT_STREQ(vyn::cpu::builtinOpName(i), kTable[i].type) << i;
  }
  EXPECT_EQ(vyn::cpu::builtinOpName(kBuiltinOpCount), nullptr);
  // The order is fixed: first, last and a few in between.
  EXPECT_STREQ(vyn::cpu::builtinOpName(0), "RoiAlign");
  EXPECT_STREQ(vyn::cpu::builtinOpName(45), "Conv2d");
  EXPECT_STREQ(vyn::cpu::builtinOpName(52), "ElementWiseAbs");
  EXPECT_STREQ(vyn::cpu::builtinOpName(98), "ElementWiseRound");
  EXPECT_STREQ(vyn::cpu::builtinOpName(100), "OneHot");

  EXPECT_EQ(registry.size(), kBuiltinOpCount);
  std::set<std::string> expected;
  for (const TableRow& row : kTable) expected.insert(row.type);
  std::set<std::string> registered;
  for (const auto& entry : registry) registered.insert(entry.first);
  EXPECT_EQ(registered, expected);
  for (const char* missing : {"conv2d", "Conv2D", "Conv2d ", ""}) {
    EXPECT_EQ(registry.count(missing), 0u) << missing;
  }

  const void* property = nullptr;
  ASSERT_EQ(VynProperty_get(2, &property), VYN_SUCCESS);
  const auto* list = static_cast<const SupportedOperations*>(property);
  std::vector<std::string> listed;
  for (uint32_t i = 0; i < list->numOperations; ++i) listed.push_back(list->operations[i].typeName);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
  EXPECT_EQ(listed.size(), kBuiltinOpCount);
  EXPECT_EQ(VynProperty_free(property), VYN_SUCCESS);
}

TEST_F(OpRegistryTest, TypesWithoutANodeClassAnswerNotSupported) {
  tensor(1, {4});
  tensor(2, {4});
  // The creator of a row without a class (every row may have one by now).
  OpBuilder b("Lstm", "lstm");
  b.inId(1).outId(2);
  auto& registry = vyn::cpu::nodeCreatorRegistry();
  auto result = vyn::cpu::createUnsupportedNode(b.config(), graphPointer());
  EXPECT_EQ(result.code(), VYN_COMMON_ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(result.value());
  EXPECT_EQ(errorsContaining("getNode Unsupported Node Type : Lstm"), 1u);

  // the first registration of a name stays
  EXPECT_FALSE(vyn::cpu::registerNodeCreator<vyn::cpu::VynNode_TfElementWiseAbs>(registry, "Lstm"));
  EXPECT_EQ(registry.size(), kBuiltinOpCount);
}

}  // namespace
