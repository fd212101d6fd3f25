// The engine is assembled from its area libraries; this unit is intentionally empty.
