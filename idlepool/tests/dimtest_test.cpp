#include <gtest/gtest.h>

#include "idlepool/dimtest.h"
#include "platform/component/pool_host.h"
#include "platform/events/events.h"

using component::ClassId;

TEST(DimTestTest, RefusesPoolingBeforeAndAfterActivation) {
    auto object = component::create<component::ObjectControl>(idlepool::kDimTestClassId);
    EXPECT_EQ(object->CanBePooled(), component::VFalse);
    object->Activate();
    EXPECT_EQ(object->CanBePooled(), component::VFalse);
    object->Deactivate();
    EXPECT_EQ(object->CanBePooled(), component::VFalse);
    // Its default interface is there too, empty.
    EXPECT_NE(component::create<idlepool::_DimTest>(idlepool::kDimTestClassId), nullptr);
}

TEST(DimTestTest, ActivateAndDeactivateHandleThePendingEventsOnce) {
    auto object = component::create<component::ObjectControl>(idlepool::kDimTestClassId);
    object->Activate();  // nothing waiting: returns at once
    int ran = 0;
    events::post([&] { ++ran; });
    object->Activate();
    EXPECT_EQ(ran, 1);
    events::post([&] {
        ++ran;
        events::post([&] { ++ran; });
    });
    object->Deactivate();
    EXPECT_EQ(ran, 2);  // what the handled event posted waits for the next pass
    events::processPending();
    EXPECT_EQ(ran, 3);
}

TEST(PoolHostTest, ReleasesEveryObjectThatRefusesPooling) {
    component::PoolHost host(ClassId::fromString(idlepool::kDimTestClassId));
    int uses = 0;
    for (int i = 0; i < 3; ++i) host.use([&](component::Object&) { ++uses; });
    EXPECT_EQ(uses, 3);
    EXPECT_EQ(host.created(), 3u);  // a new object for every activation
    EXPECT_EQ(host.released(), 3u);
    EXPECT_EQ(host.pooled(), 0u);
}
