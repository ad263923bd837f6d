// The test authorities as the connection layer's trust anchors.
#pragma once

// Loads TestCertificates' anchors into the process-wide table once, and
// fails the calling test when the RSA and EC authorities are not both there.
void loadTestAnchors();
