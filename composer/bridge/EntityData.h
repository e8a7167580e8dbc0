// The record handed to a shown scene item, and its nine kinds. Shared-owned: the entity keeps
// the record it was shown with, and callers may keep theirs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <holo/core/Math.h>

#include "bridge/AppConst.h"

namespace holostage {

class EntityData {
public:
    // The material texts are taken only when an address is given; a picture passes no id
    // (std::nullopt) and a given address, which leaves its id empty.
    EntityData(int entityId, int typeId, std::optional<std::string> materialId = std::nullopt,
               std::optional<std::string> materialUrl = std::nullopt)
        : m_Id(entityId), m_TypeId(typeId) {
        if (materialUrl) {
            mId = materialId.value_or(std::string());
            mUrl = *materialUrl;
        }
    }
    virtual ~EntityData() = default;

    int Id() const { return m_Id; }
    int TypeId() const { return m_TypeId; }
    const holo::Vec3& Position() const { return m_Position; }
    void SetPosition(const holo::Vec3& p) { m_Position = p; }
    const holo::Quat& Rotation() const { return m_Rotation; }
    void SetRotation(const holo::Quat& q) { m_Rotation = q; }
    const std::string& MId() const { return mId; }
    void SetMId(std::string v) { mId = std::move(v); }
    const std::string& MUrl() const { return mUrl; }
    void SetMUrl(std::string v) { mUrl = std::move(v); }

private:
    int m_Id;
    int m_TypeId;
    holo::Vec3 m_Position{0.0f};
    holo::Quat m_Rotation = holo::IdentityQuat();
    std::string mId;
    std::string mUrl;
};

struct EntityModelData : EntityData {
    EntityModelData(int entityId, int typeId, std::string materialId, std::optional<std::string> url)
        : EntityData(entityId, typeId, std::move(materialId), std::move(url)) {}
};
struct EntityEffectData : EntityData {
    EntityEffectData(int entityId, int typeId, std::string materialId, std::optional<std::string> url)
        : EntityData(entityId, typeId, std::move(materialId), std::move(url)) {}
};
struct EntityPictureData : EntityData {
    EntityPictureData(int entityId, int typeId, std::optional<std::string> url)
        : EntityData(entityId, typeId, std::nullopt, std::move(url)) {}
};
struct EntityVTextData : EntityData {
    EntityVTextData(int entityId, int typeId) : EntityData(entityId, typeId) {}
};
struct EntityLabelData : EntityData {
    EntityLabelData(int entityId, int typeId) : EntityData(entityId, typeId) {}
};
struct EntityPasterData : EntityData {
    EntityPasterData(int entityId, int typeId) : EntityData(entityId, typeId) {}
};
struct EntityTemplateData : EntityData {
    EntityTemplateData(int entityId, int typeId) : EntityData(entityId, typeId) {}
};
struct EntitySphereData : EntityData {
    EntitySphereData(int entityId, int typeId) : EntityData(entityId, typeId) {}
};
struct EntityToolVTextData : EntityData {
    EntityToolVTextData(int entityId, int typeId) : EntityData(entityId, typeId) {}
};

// User data of a shown entity is carried as this pointer inside std::any.
using EntityDataPtr = std::shared_ptr<EntityData>;

}  // namespace holostage
