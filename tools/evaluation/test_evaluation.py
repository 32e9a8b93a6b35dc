"""Checks of the figures and the acceptance rules (and of the test set when the corpus is there):
  /usr/bin/python3 -m unittest discover -s tools/evaluation
"""
import os
import unittest

import numpy as np

import metrics
import report
import test_set

CORPUS = "/var/cache/hushwell-training/corpus.npz"


class MetricsTest(unittest.TestCase):
    def test_known_mixtures_give_their_figures(self):
        rng = np.random.default_rng(1)
        clean = rng.standard_normal(48000)
        clean -= clean.mean()
        other = rng.standard_normal(48000)
        other -= other.mean()
        other -= np.dot(other, clean) / np.dot(clean, clean) * clean  # orthogonal to clean
        other *= np.linalg.norm(clean) / np.linalg.norm(other) * 10 ** (-12 / 20)
        # Speech turned down 6 dB with noise 12 dB under it: SI-SDR 12 dB, level -6 dB.
        est = 0.5 * clean + 0.5 * other
        self.assertAlmostEqual(metrics.si_sdr_db(est, clean), 12.0, places=6)
        self.assertAlmostEqual(metrics.si_sdr_db(7 * est, clean), 12.0, places=6)
        self.assertAlmostEqual(metrics.si_sdr_db(est + 0.3, clean), 12.0, places=6)  # DC
        self.assertAlmostEqual(metrics.level_change_db(est, clean), 20 * np.log10(0.5), places=6)
        self.assertAlmostEqual(metrics.level_change_db(clean + other, clean), 0.0, places=6)

    def test_segmental_snr_skips_pauses_and_clamps_frames(self):
        rate = 44100
        frame = 882
        clean = np.sin(np.arange(20 * frame) * 0.05)
        clean[10 * frame:] *= 10 ** (-50 / 20)  # a pause 50 dB down: not counted
        wrecked_pause = clean.copy()
        wrecked_pause[10 * frame:] = 1.0
        self.assertAlmostEqual(metrics.segmental_snr_db(wrecked_pause, clean, rate), 35.0)
        # Speech at -6 dB: every frame at 20 log10(1 / 0.5); inverted threefold: -12 dB -> -10.
        self.assertAlmostEqual(metrics.segmental_snr_db(0.5 * clean, clean, rate),
                               20 * np.log10(2), places=6)
        self.assertAlmostEqual(metrics.segmental_snr_db(-3 * clean, clean, rate), -10.0)


class AcceptanceTest(unittest.TestCase):
    def rows(self, candidate_db, rate_shift_db, babble_db):
        rows = []
        for rate, shift in ((48000, 0.0), (44100, rate_shift_db)):
            for noise in ("white", "babble", "clicks"):
                cand = babble_db if noise == "babble" and babble_db is not None else candidate_db
                for snr in (0, 20):
                    for model, value in (("base", 1.0), ("cand", cand + shift)):
                        rows.append(dict(rate_hz=rate, model=model, noise=noise, snr_db=snr,
                                         si_sdr_i=value))
        return rows

    def test_each_rule_at_its_edge(self):
        cases = [  # candidate's SI-SDRi (babble's apart), its 44.1 kHz shift, lines passing
            (3.5, 0.0, None, 9),    # exactly 2.5 dB above, same at both rates
            (3.49, 0.0, None, 7),   # the mean margin fails at both rates
            (3.5, 0.31, None, 8),   # 44.1 kHz too far from 48 kHz
            (4.0, -0.29, None, 9),  # just within the tolerance, the other way
            (3.5, 0.0, 1.0, 5),     # babble only equal to the baseline (and the mean too low)
            (-0.5, 0.0, None, 1),   # below the baseline, below 0 dB at +20 dB
        ]
        for value, shift, babble, passed in cases:
            with self.subTest(value=value, shift=shift, babble=babble):
                lines = report.acceptance(self.rows(value, shift, babble), "cand", "base",
                                          [48000, 44100])
                self.assertEqual(len(lines), 9)
                self.assertEqual(sum(line.startswith("PASS") for line in lines), passed, lines)


class TargetsTest(unittest.TestCase):
    SNRS = (-5, 0, 20)

    def rows(self, values, high=0.0, rate_shift=0.0, level=(0.0, 0.0)):
        """The reference at 1 dB SI-SDRi in every cell, its level -3 dB; the candidate at
        values[noise] (+ high at +20 dB SNR, + rate_shift at 44.1 kHz), its level at -5 and 0 dB
        SNR from level."""
        rows = []
        for rate, shift in ((48000, 0.0), (44100, rate_shift)):
            for noise, value in values.items():
                for snr in self.SNRS:
                    rows.append(dict(rate_hz=rate, model="ref", noise=noise, snr_db=snr,
                                     si_sdr_i=1.0, level_change=-3.0))
                    rows.append(dict(rate_hz=rate, model="cand", noise=noise, snr_db=snr,
                                     si_sdr_i=value + (high if snr == 20 else 0.0) + shift,
                                     level_change={-5: level[0], 0: level[1]}.get(snr, 0.0)))
        return rows

    def test_each_target_at_its_edge(self):
        edge = {"white": 3.0, "babble": 2.0, "typing": 4.0}  # +2, +1 and +3 over the reference
        slack = {"white": 3.5, "babble": 2.5, "typing": 4.5}
        cases = [  # values, other keywords, what the failing lines name (one per rate)
            (edge, dict(high=0.0, level=(-2.5, -1.0)), []),
            (dict(edge, white=2.97), {}, ["mean SI-SDRi"] * 2),
            (dict(slack, babble=1.99), {}, ["on babble"] * 2),
            (dict(slack, typing=3.99), {}, ["on typing"] * 2),
            (slack, dict(high=-1.0), []),
            (slack, dict(high=-1.01), ["+20 dB SNR"] * 2),
            (slack, dict(rate_shift=-0.19), []),
            (slack, dict(rate_shift=0.21), ["at 44100 Hz"]),
            (slack, dict(level=(-2.51, -1.01)), ["level change at -5 dB", "level change at 0 dB"]
             * 2),
            ({"white": 3.5, "babble": 2.5}, {}, ["no typing items"] * 2),
        ]
        for values, keywords, failing in cases:
            with self.subTest(values=values, **keywords):
                lines = report.targets(self.rows(values, **keywords), "cand", "ref",
                                       [48000, 44100])
                self.assertEqual(len(lines), 13, lines)
                failed = [line for line in lines if line.startswith("FAIL")]
                self.assertEqual(len(failed), len(failing), lines)
                for what in failing:
                    self.assertTrue(any(what in line for line in failed), (what, lines))

    def test_every_cell_shows_si_sdr_beside_the_level(self):
        rows = self.rows({"white": 3.0, "typing": 2.5}, level=(-4.25, -1.5))
        rows = [dict(r, si_sdr_i_after_0_5s=0.0, seg_snr=0.0)
                for r in rows + [dict(r, model=report.UNPROCESSED) for r in rows
                                 if r["model"] == "ref"]]
        table = report.summary_tables(rows, 48000, ["ref", "cand"], ["white", "typing"],
                                      list(self.SNRS))
        self.assertIn("| cand | typing | 2.50 / -4.25 | 2.50 / -1.50 | 2.50 / 0.00 |", table)
        self.assertIn("| ref | white | 1.00 / -3.00 | 1.00 / -3.00 | 1.00 / -3.00 |", table)


@unittest.skipUnless(os.path.exists(CORPUS), "needs the training corpus")
class TestSetTest(unittest.TestCase):
    def test_items_are_seeded_and_do_not_depend_on_the_set_size(self):
        corpus = test_set.load_corpus(CORPUS)
        small = list(test_set.items(corpus, 3, 1, 0.5))
        large = list(test_set.items(corpus, 3, 2, 0.5))
        self.assertEqual(len(large), 2 * len(small))
        for item in small:
            same = next(it for it in large if it["name"] == item["name"])
            np.testing.assert_array_equal(item["noisy"], same["noisy"])
            np.testing.assert_array_equal(item["clean"], same["clean"])
        other_seed = list(test_set.items(corpus, 4, 1, 0.5))
        self.assertFalse(np.array_equal(small[0]["noisy"], other_seed[0]["noisy"]))
        self.assertNotIn(corpus.speakers[0], corpus.babble.speakers)
        self.assertEqual(len(small), 5 * (len(corpus.noise_types) + 1))
        typing = [it for it in small if it["noise"] == "typing"]
        self.assertEqual(len(typing), 5)
        for it in typing:
            noise = it["noisy"] - it["clean"]
            self.assertTrue(np.all(np.isfinite(noise)))
            self.assertGreater(np.max(np.abs(noise)), 0.0)


if __name__ == "__main__":
    unittest.main()
