#include "platform/floppy/disk.h"

#include <utility>

namespace tol::floppy {

Disk::Disk(TrackPitch pitch) : pitch_(pitch) {
  tracks_.resize(cylinders() * kSides);
  damage_.assign(tracks_.size(), TrackDamage::None);
}

void Disk::SetTrackSource(std::shared_ptr<const TrackSource> source) {
  source_ = std::move(source);
  unlaid_.assign(tracks_.size(), source_ != nullptr);
}

Track& Disk::At(size_t i) const {
  if (i < unlaid_.size() && unlaid_[i]) {
    unlaid_[i] = false;
    source_->Lay(static_cast<unsigned>(i / kSides), static_cast<unsigned>(i % kSides), tracks_[i]);
  }
  return tracks_[i];
}

void Disk::LayAll() const {
  for (size_t i = 0; i < unlaid_.size(); ++i) At(i);
}

unsigned Disk::cylinders() const { return pitch_ == TrackPitch::Tpi48 ? kMaxCylinders48 : kMaxCylinders96; }

const Track* Disk::track(unsigned cylinder, unsigned side) const {
  if (cylinder >= cylinders() || side >= kSides) return nullptr;
  return &At(cylinder * kSides + side);
}

Track* Disk::mutableTrack(unsigned cylinder, unsigned side) {
  if (cylinder >= cylinders() || side >= kSides) return nullptr;
  return &At(cylinder * kSides + side);
}

int Disk::FindSector(unsigned cylinder, unsigned side, uint8_t r) const {
  const Track* t = track(cylinder, side);
  if (t == nullptr || !t->formatted) return -1;
  for (size_t i = 0; i < t->sectors.size(); ++i)
    if (t->sectors[i].id.r == r) return static_cast<int>(i);
  return -1;
}

uint32_t Disk::DataHeld(unsigned cylinder, unsigned side, uint8_t firstR, unsigned count) const {
  if (cylinder >= cylinders() || side >= kSides) return 0;
  const size_t i = cylinder * kSides + side;
  if (i < unlaid_.size() && unlaid_[i]) return source_->DataHeld(cylinder, side, firstR, count);
  uint32_t held = 0;
  for (unsigned k = 0; k < count; ++k) {
    const int at = FindSector(cylinder, side, static_cast<uint8_t>(firstR + k));
    if (at < 0) continue;
    const Sector& s = tracks_[i].sectors[static_cast<size_t>(at)];
    if (!s.noDataMark && !s.data.empty()) held |= 1u << k;
  }
  return held;
}

TrackDamage Disk::damage(unsigned cylinder, unsigned side) const {
  if (cylinder >= cylinders() || side >= kSides) return TrackDamage::None;
  return damage_[cylinder * kSides + side];
}

void Disk::SetDamage(unsigned cylinder, unsigned side, TrackDamage damage) {
  if (cylinder >= cylinders() || side >= kSides) return;
  damage_[cylinder * kSides + side] = damage;
  if (damage == TrackDamage::Weak)
    for (Sector& s : At(cylinder * kSides + side).sectors) s.dataCrcError = true;
}

bool Disk::WriteSector(unsigned cylinder, unsigned side, unsigned index, const std::vector<uint8_t>& data,
                       bool deleted) {
  Track* t = mutableTrack(cylinder, side);
  if (t == nullptr || index >= t->sectors.size()) return false;
  const TrackDamage hurt = damage(cylinder, side);
  if (hurt == TrackDamage::Unwritable) return false;
  Sector& s = t->sectors[index];
  s.data = data;
  s.dataCrcError = hurt == TrackDamage::Weak;   // a fresh data field carries a good CRC, unless the surface spoils it
  s.noDataMark = false;
  s.deleted = deleted;
  return observer_ == nullptr || observer_->SectorWritten(*this, cylinder, side, index);
}

bool Disk::ReplaceTrack(unsigned cylinder, unsigned side, Track track) {
  Track* t = mutableTrack(cylinder, side);
  if (t == nullptr) return false;
  const TrackDamage hurt = damage(cylinder, side);
  if (hurt == TrackDamage::Unwritable) return false;
  *t = std::move(track);
  if (hurt == TrackDamage::Weak)
    for (Sector& s : t->sectors) s.dataCrcError = true;
  return observer_ == nullptr || observer_->TrackFormatted(*this, cylinder, side);
}

void Disk::ChangePitch(TrackPitch pitch) {
  if (pitch == pitch_) return;
  LayAll();
  source_.reset();
  unlaid_.clear();
  std::vector<Track> old = std::move(tracks_);
  std::vector<TrackDamage> oldDamage = std::move(damage_);
  const TrackPitch from = pitch_;
  pitch_ = pitch;
  tracks_.assign(cylinders() * kSides, Track{});
  damage_.assign(tracks_.size(), TrackDamage::None);
  for (unsigned c = 0; c < cylinders(); ++c) {
    // Narrow track c lies inside wide track c / 2; wide track c covers narrow 2c and 2c + 1.
    const unsigned source = from == TrackPitch::Tpi48 ? c / 2 : c * 2;
    for (unsigned side = 0; side < kSides; ++side)
      if (source * kSides + side < old.size()) {
        tracks_[c * kSides + side] = old[source * kSides + side];
        damage_[c * kSides + side] = oldDamage[source * kSides + side];
      }
  }
}

}  // namespace tol::floppy
