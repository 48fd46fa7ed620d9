#!/usr/bin/python3
"""Placeholder: replaced by the model-set generator."""
import argparse, os
p = argparse.ArgumentParser(); p.add_argument('--kind'); p.add_argument('--out'); a = p.parse_args()
os.makedirs(a.out, exist_ok=True)
